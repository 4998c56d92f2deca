#pragma once
// A UVC camera on the in-memory device with its sysfs tree: node /dev/video0 at USB port 1-1 with the
// given ids, the standard controls a UVC camera driver exposes, and the formats the test adds.
#include "sim/uvc/uvcsimcamera.h"
#include "sim/uvc/uvcsimsysfs.h"

#include <linux/videodev2.h>

struct SimUvcDevice {
    SimUvcDevice(uint16_t vid, uint16_t pid, const char* product = "Sim Cam") {
        sysfs.addCamera("video0", "1-1", vid, pid, product);
        // Automatic exposure as uvcvideo's menu (1 manual, 3 aperture priority), exposure in 100 us.
        cam.addV4l2Control(V4L2_CID_EXPOSURE_AUTO, {0, 3, 1, 1, 1, 0});
        cam.addV4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE, {1, 10000, 1, 156, 156, 0});
        cam.addV4l2Control(V4L2_CID_AUTO_WHITE_BALANCE, {0, 1, 1, 0, 0, 0});
        cam.addV4l2Control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {2800, 6500, 10, 4600, 4600, 0});
        for (uint32_t cid : {V4L2_CID_BRIGHTNESS, V4L2_CID_HUE})
            cam.addV4l2Control(cid, {-64, 64, 1, 0, 0, 0});
        for (uint32_t cid :
             {V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_GAMMA, V4L2_CID_GAIN, V4L2_CID_SHARPNESS})
            cam.addV4l2Control(cid, {0, 255, 1, 32, 32, 0});
    }
    // The V4L2 control writes of one control, in order.
    std::vector<int32_t> writes(uint32_t cid) const {
        std::vector<int32_t> v;
        for (const auto& w : cam.v4l2Writes)
            if (w.first == cid) v.push_back(w.second);
        return v;
    }
    UvcSimSysfs sysfs;
    UvcSimCamera cam;
};
