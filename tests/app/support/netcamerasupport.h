// The network camera of the end-to-end tests: the test stream camera on 127.0.0.1, listed in a camera
// list of the test's own that $ZENAM_CONFIG names, as libzenam reads it.
#pragma once

#include "sim/net/streamcamera.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

// Writes the camera list "cameras.ini" of dir with the one camera "Bench camera" at url and the
// discovery section given, and names it in $ZENAM_CONFIG.
inline void listCamera(const QTemporaryDir& dir, const std::string& url,
                       const std::string& discovery = "[discovery]\nprobe=0\n") {
    const QByteArray list = dir.filePath(QStringLiteral("cameras.ini")).toUtf8();
    std::ofstream(list.constData()) << "[camera]\nname=Bench camera\nurl=" << url << "\n" << discovery;
    ::setenv("ZENAM_CONFIG", list.constData(), 1);
}

// Starts server serving H.264 over RTSP (320 x 240, 25 frames a second; port 0: any free port) and
// lists it as "Bench camera", discovery off.
inline ::testing::AssertionResult startListedCamera(zenamsim::StreamCamera& server, const QTemporaryDir& dir,
                                                    int port = 0) {
    if (!server.start(zenamsim::StreamCodec::H264, 320, 240, 25, port))
        return ::testing::AssertionFailure() << "the test stream camera could not start";
    listCamera(dir, server.rtspUrl());
    return ::testing::AssertionSuccess();
}

// The RTSP port of a started server.
inline int rtspPort(const zenamsim::StreamCamera& server) {
    return std::stoi(server.rtspUrl().substr(std::string("rtsp://127.0.0.1:").size()));
}

} // namespace testsupport
