// Enumeration and lookup over the manager's camera map (gige_enum, gige_find in gmngr.h).
#include "net/gmngr.h"

#include <cstring>

namespace zecam {

namespace {

bool StartsWith(const char* text, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

} // namespace

void gige_enum(std::vector<OrbcamDeviceV2>& list) {
    GMngr* m = gigeManager.load();
    if (!m) return;
    std::lock_guard<std::mutex> guard(m->mutex());
    for (const auto& c : m->cameras()) list.push_back(c.second->entry);
}

std::shared_ptr<GCam> gige_find(GMngr* mngr, const char* id) {
    if (!mngr || !id) return nullptr;
    std::lock_guard<std::mutex> guard(mngr->mutex());
    const auto& cameras = mngr->cameras();
    auto first = [&](auto match) -> std::shared_ptr<GCam> {
        for (const auto& c : cameras)
            if (match(*c.second)) return c.second;
        return nullptr;
    };
    const char* rest = nullptr;
    if (id[0] == '~') {
        const auto it = cameras.find(id + 1);
        if (it != cameras.end()) return it->second;
        return first([&](const GCam& c) { return c.sn == id + 1; });
    }
    if (StartsWith(id, "ip:", &rest)) return first([&](const GCam& c) { return c.ipText == rest; });
    if (StartsWith(id, "sn:", &rest)) return first([&](const GCam& c) { return c.sn == rest; });
    if (StartsWith(id, "name:", &rest))
        return first([&](const GCam& c) { return !c.name.empty() && c.name == rest; });
    // Any other form ("mac:" among them) names the serial number from its fifth character on; a
    // shorter id has no fifth character and names no camera.
    if (std::strlen(id) < 4) return nullptr;
    rest = id + 4;
    return first([&](const GCam& c) { return c.sn == rest; });
}

} // namespace zecam
