// The SDK log of the test process. The log file can be named only once per process, so every test that
// reads entry lines shares one file, made on first use in a fresh temporary folder, and reads what was
// written after its own mark. Lines are written only while a test has the debug level on.
#pragma once

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    // Names the log on first use and turns the debug level on until the capture ends.
    LogCapture() {
        const std::string& file = path();
        std::ifstream in(file, std::ios::ate);
        m_mark = in ? static_cast<size_t>(in.tellg()) : 0;
        Zecam_log_Level(2);
    }
    ~LogCapture() { Zecam_log_Level(0); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The text written since the capture began.
    std::string text() const {
        std::ifstream in(path());
        std::stringstream all;
        all << in.rdbuf();
        const std::string s = all.str();
        return m_mark < s.size() ? s.substr(m_mark) : std::string();
    }

private:
    // The folder goes when the process ends.
    static char* folder() {
        static char dir[] = "/tmp/zecam-exports-XXXXXX";
        return dir;
    }
    static const std::string& path() {
        static const std::string file = [] {
            DllGetDefAE(nullptr, nullptr); // the library is initialised before the log is named
            EXPECT_NE(mkdtemp(folder()), nullptr);
            std::string name = std::string(folder()) + "/exports.log";
            EXPECT_EQ(Zecam_log_File(name.c_str()), ZECAM_S_OK);
            std::atexit([] {
                std::remove((std::string(folder()) + "/exports.log").c_str());
                rmdir(folder());
            });
            return name;
        }();
        return file;
    }

    size_t m_mark = 0;
};
