// The glue between a pipeline and the camera's settings: what the pipeline takes from the settings at
// creation (BindSettings), and the image parameters under their named keys in the settings tree,
// written from a pipeline's block (SavePLParam8/16) and read back into a new pipeline (ReadPLParam8/16,
// a step of PLNew).
#pragma once

#include "pixel/pipeline.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

namespace zecam {

class Implcfg;

// Copies the settings' white-balance form and AE default into the pipeline and points its key writer
// at cfg (putInt); a null cfg leaves RGB gains, AE on and no writer.
void BindSettings(PipeLineBase& pl, Implcfg* cfg);

// Writes the keys in table order, each only when its condition holds. Windows last set in pixels are
// rescaled into the block before they are written; a window never set in pixels writes no keys. RGB
// gains are stored as live gain - 128. Nothing happens without a configuration source.
void SavePLParam8(PipeLine8& pl, Implcfg* cfg);
void SavePLParam16(PipeLine16& pl, Implcfg* cfg);

// Reads the keys back into a pipeline whose block holds its defaults: missing keys keep the default,
// present values are clamped, a monochrome model takes its fixed colour values and its black balance
// from "BBG%u"; then every table is rebuilt keeping the live RGB gains just read.
void ReadPLParam8(PipeLine8& pl, const Implcfg* cfg);
void ReadPLParam16(PipeLine16& pl, const Implcfg* cfg);

// The value under key (dots separate path levels) as an integer 0..255; 0 for a null tree, a missing
// key, a text that does not parse or a value outside 0..255.
uint8_t PtreeGetUChar(const boost::property_tree::ptree* tree, const char* key);

} // namespace zecam
