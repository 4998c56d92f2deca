// A camera whose open fails saves nothing: with its settings source named (the id's "ini=" and "json=",
// the library's per-model INI, the record in the camera) and the camera refusing the open (held by
// another program, or any other open error), the handle that keeps the failure writes neither at
// close nor when a save is asked for; the source stays byte for byte, and the settings saved before
// come back at the next open that works. USB and network cameras alike.
#pragma once

#include "api/core/dllcfg.h"
#include "tests/sdk/exports/logcapture.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zecam {
namespace failedopen {

// Where the settings of the camera under test live.
struct Source {
    const char* what;
    std::string options;  // appended to the camera's id
    std::string file;     // the settings file; empty for the record in the camera
    std::string perModel; // the folder of the library's per-model INI (g_dllcfg.CfgIni), or empty
};

// A way an open fails: after begin() every open of the camera fails with status, until end().
struct Failure {
    const char* what;
    std::function<void()> begin, end;
    HRESULT status;
};

using Opener = std::function<HZecam(const std::string& options)>;
// The bytes of the camera's storage that hold its settings record.
using Storage = std::function<std::vector<uint8_t>()>;

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The settings the test stores: values other than every camera's default.
struct Stored {
    int hue = 0, contrast = 0, gamma = 0, raw = 0;
    bool operator==(const Stored& o) const {
        return hue == o.hue && contrast == o.contrast && gamma == o.gamma && raw == o.raw;
    }
};
inline const Stored kStored{45, 30, 150, 1};

inline std::ostream& operator<<(std::ostream& out, const Stored& s) {
    return out << "{hue " << s.hue << ", contrast " << s.contrast << ", gamma " << s.gamma << ", raw "
               << s.raw << "}";
}

inline Stored ReadStored(HZecam h) {
    Stored s;
    EXPECT_GE(Zecam_get_Hue(h, &s.hue), 0);
    EXPECT_GE(Zecam_get_Contrast(h, &s.contrast), 0);
    EXPECT_GE(Zecam_get_Gamma(h, &s.gamma), 0);
    EXPECT_GE(Zecam_get_Option(h, ZECAM_OPTION_Raw, &s.raw), 0);
    return s;
}

inline void PutStored(HZecam h, const Stored& s) {
    EXPECT_GE(Zecam_put_Hue(h, s.hue), 0);
    EXPECT_GE(Zecam_put_Contrast(h, s.contrast), 0);
    EXPECT_GE(Zecam_put_Gamma(h, s.gamma), 0);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, s.raw), 0);
}

// dir: a folder of the test's own, for an export the failed handle is asked for.
inline void NothingIsSavedAfterAFailedOpen(const Opener& open, const std::vector<Source>& sources,
                                           const std::vector<Failure>& failures, const Storage& storage,
                                           const std::string& dir) {
    const std::string exported = dir + "/exported.ini";
    for (const Source& source : sources) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(source.what) + ", " + failure.what);
            const auto openWith = [&]() {
                if (!source.perModel.empty()) g_dllcfg.CfgIni = source.perModel;
                HZecam h = open(source.options);
                g_dllcfg.CfgIni.clear();
                return h;
            };
            if (!source.file.empty()) std::remove(source.file.c_str());
            HZecam h = openWith();
            ASSERT_NE(h, nullptr) << "the simulated camera did not open";
            const Stored defaults = ReadStored(h);
            ASSERT_FALSE(defaults == kStored);
            PutStored(h, kStored);
            Zecam_Close(h);
            const std::string file = source.file.empty() ? std::string() : FileBytes(source.file);
            const std::vector<uint8_t> record = storage();
            if (!source.file.empty()) {
                ASSERT_FALSE(file.empty()) << source.file << " not written at close";
            }

            failure.begin();
            {
                LogCapture log;
                h = openWith();
                ASSERT_NE(h, nullptr) << "a failed open still gives its handle";
                int opened = 0;
                EXPECT_GE(Zecam_get_Option(h, ZECAM_OPTION_OpenErrorCode, &opened), 0);
                EXPECT_EQ(opened, failure.status) << "the open did not fail as the row expects";
                // A change made on the handle, and a save asked for in so many words, save nothing.
                Zecam_put_Hue(h, -60);
                EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), failure.status);
                std::remove(exported.c_str());
                EXPECT_EQ(Zecam_export_Cfg(h, exported.c_str()), failure.status);
                EXPECT_FALSE(std::ifstream(exported).good()) << "the failed handle exported its settings";
                Zecam_Close(h);
                const std::string text = log.text();
                EXPECT_EQ(text.find("saveEEPROM"), std::string::npos) << text;
                EXPECT_NE(text.find("settings not saved"), std::string::npos) << text;
            }
            failure.end();
            if (!source.file.empty()) {
                EXPECT_TRUE(FileBytes(source.file) == file) << "the file was written over";
            }
            EXPECT_TRUE(storage() == record) << "the camera's storage was written";

            // The camera answers again, but a network camera that was silent may be missed by the first
            // open after it (its manager took it for gone): opened until an open reaches it, as a user
            // would open it again. Each failed open saves nothing, as above.
            int opened = 0;
            h = nullptr;
            const bool reached = testsupport::WaitFor([&] {
                if (h) Zecam_Close(h);
                h = openWith();
                return h && Zecam_get_Option(h, ZECAM_OPTION_OpenErrorCode, &opened) >= 0 && opened >= 0;
            });
            ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
            ASSERT_TRUE(reached) << "the camera did not open again: " << opened;
            EXPECT_EQ(ReadStored(h), kStored) << "the settings saved before the failed open";
            // The defaults saved again, so that the next row starts from them.
            PutStored(h, defaults);
            Zecam_Close(h);
            if (!source.file.empty()) std::remove(source.file.c_str());
        }
    }
    std::remove(exported.c_str());
}

} // namespace failedopen
} // namespace zecam
