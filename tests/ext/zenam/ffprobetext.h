// What FFmpeg's own ffprobe reads in a recording, as text: the tests' way of reading a file as another
// program would.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zenamtest {

enum class ProbeText { Output, Errors, Both };

// "ffprobe -v error ARGS 'path'": its standard output, its complaints (standard error) or both, in the
// order it wrote them; "cannot run ffprobe" when it could not be started.
inline std::string Ffprobe(const std::string& args, const std::string& path, ProbeText which) {
    const char* streams = which == ProbeText::Output   ? " 2>/dev/null"
                          : which == ProbeText::Errors ? " 2>&1 >/dev/null"
                                                       : " 2>&1";
    const std::string cmd = "ffprobe -v error " + args + " '" + path + "'" + streams;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "cannot run ffprobe";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// "width,height,frames" of the file's first video stream (frames counted by decoding), without the
// trailing line end.
inline std::string StreamSummary(const std::string& path, ProbeText which) {
    std::string out = Ffprobe(
        "-count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames -of csv=p=0",
        path, which);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The presentation times of the file's video packets, in seconds, in file order.
inline std::vector<double> PacketTimes(const std::string& path) {
    const std::string text =
        Ffprobe("-select_streams v:0 -show_entries packet=pts_time -of csv=p=0", path, ProbeText::Output);
    std::vector<double> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) out.push_back(std::atof(line.c_str()));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

} // namespace zenamtest
