#include "recordfile.h"

#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace zenam {

namespace {
// The longest fragment, in microseconds: at most this much of a recording is lost when its file can no
// longer be written.
constexpr const char* kFragmentUs = "1000000";
} // namespace

AVDictionary* growingFileOptions(const AVFormatContext* out) {
    AVDictionary* opts = nullptr;
    // Every muxer of the ISO family (mp4, mov, 3gp, ...) has the option "movflags".
    if (out && out->priv_data && av_opt_find(out->priv_data, "movflags", nullptr, 0, 0)) {
        av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set(&opts, "frag_duration", kFragmentUs, 0);
    }
    return opts;
}

int64_t wholeFileEnd(const AVFormatContext* out) {
    if (!out || !out->pb || out->pb->error < 0) return 0;
    return avio_tell(out->pb);
}

void cutToWhole(const std::string& path, int64_t end) {
    if (end > 0) (void)::truncate(path.c_str(), static_cast<off_t>(end));
}

} // namespace zenam
