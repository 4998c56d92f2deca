#include "net/gdiscovery.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/modeltable.h"
#include "net/gmngr.h"
#include "net/gsock.h"

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace zecam {

namespace {

constexpr uint64_t Bit(unsigned n) {
    return 1ull << n;
}

constexpr uint32_t kFlags2Option = 1u << 11;
constexpr uint16_t kMaxRois = 185;

// The texts and lists a network Model points to; they live as long as the process, like the row. key is
// what the row was built from (RowKey), row the row once it is in the table.
struct ModelStorage {
    std::string name, code;
    std::vector<ModelResolution> res;
    std::string key;
    const Model* row = nullptr;
};

int32_t Def(const GCamDesc& d, uint32_t id, int32_t absent) {
    const GParaRange* p = d.para(id);
    return p ? p->def : absent;
}

// Copies text into a fixed field, cut and terminated.
template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

const std::string& DisplayName(const GCam& cam) {
    return !cam.name.empty() ? cam.name : !cam.desc.oem.empty() ? cam.desc.oem : cam.desc.model;
}

Model BuildModel(const GCamDesc& d, ModelStorage& store) {
    Model m;
    store.code = d.model;
    store.name = d.oem.empty() ? d.model : d.oem;
    m.name = store.name.c_str();
    m.code = store.code.c_str();
    m.flag = d.flags;
    const GParaRange* speed = d.para(kGParaSpeed);
    if (d.flags & Bit(38)) {
        m.maxspeed = 9;
        m.defspeed = 9;
        const int32_t bw = Def(d, kGParaPreciseRate, 0);
        m.precisedef = uint8_t(bw >= 1 && bw <= 100 ? bw : 90);
    } else {
        m.maxspeed = speed ? unsigned(speed->max) : 0;
        m.defspeed = speed ? uint8_t(speed->def) : 0;
    }
    // Never more than the Model's 16 entries, even when the lax flag let a longer list through.
    const size_t count = std::min(d.resolutions.size(), kGMaxResolutions);
    for (size_t i = 0; i < count; ++i) {
        const GResolution& r = d.resolutions[i];
        store.res.push_back({r.width, r.height, r.maxfps, r.ratioNum, r.ratioDen});
    }
    m.preview = unsigned(count);
    m.reslist = store.res.empty() ? nullptr : store.res.data();
    if (const GParaRange* fan = d.para(kGParaFan)) {
        m.maxfanspeed = unsigned(fan->max);
        m.deffanspeed = uint16_t(fan->def);
    }
    m.ioctrol = d.ioctrol;
    m.xpixsz = d.xpixsz;
    m.ypixsz = d.ypixsz;
    m.defres = count ? uint8_t(std::min<size_t>(d.defres, count - 1)) : 0;
    m.defpixelformat = d.deffmt;
    m.bayer = d.bayer;
    m.curve = (d.flags & Bit(4)) ? 0 : uint8_t(d.flags2 & 1);
    for (int i = 0; i < 3; ++i) m.wbgain[i] = d.wb[i];
    std::memcpy(m.colormatrix, d.matrix, sizeof m.colormatrix);
    if (const GParaRange* g = d.para(kGParaExpoGain)) {
        m.mingain = uint16_t(g->min);
        m.maxgain = uint16_t(g->max);
        m.defgain = uint16_t(g->def);
    } else {
        m.mingain = m.maxgain = m.defgain = 100;
    }
    if (const GParaRange* e = d.para(kGParaExpoTime)) {
        m.minexpo = uint32_t(e->min);
        m.maxexpo = uint32_t(e->max);
        m.defexpo = uint32_t(e->def);
    }
    if (d.flags & Bit(39))
        if (const GParaRange* h = d.para(kGParaHeater)) m.maxheater = uint16_t(h->max);
    if (d.flags & Bit(17)) {
        const GParaRange* t = d.para(kGParaTecTarget);
        m.deftectarget = t ? t->def : 100;
        m.mintectarget = t ? t->min : -500;
        m.maxtectarget = t ? t->max : 400;
        const GParaRange* on = d.para(kGParaTec) ? d.para(kGParaTec) : d.para(kGParaFan);
        m.deftec = on && on->def != 0;
        if (const GParaRange* v = d.para(kGParaTecVoltage)) m.tecvoltagemax = uint32_t(v->max);
    }
    if (d.flags & Bit(5)) m.defskip = Def(d, kGParaBinSkip, 1) != 0;
    if (d.flags & Bit(43))
        if (const GParaRange* l = d.para(kGParaLightSource)) m.maxlightsource = uint16_t(l->max);
    m.deflownoise = Def(d, kGParaLowNoise, 0) != 0;
    m.defdenoise = Def(d, kGParaDenoise, 0) != 0;
    m.defAntiShutter = Def(d, kGParaAntiShutter, 0) != 0;
    m.deflowpower = Def(d, kGParaLowPower, 0) != 0;
    m.defcg = uint8_t(Def(d, kGParaCG, 0));
    m.defReadout = uint8_t(Def(d, kGParaReadout, 0));
    m.deftriggercancelmode = uint8_t(Def(d, kGParaTriggerCancel, 0));
    if (const GParaRange* c = d.para(kGParaCDS)) {
        m.defCDS = uint8_t(c->def);
        m.maxCDS = uint8_t(c->max);
    }
    if (const GParaRange* v = d.para(kGParaVoltageBias)) {
        m.VoltageBiasMin = uint16_t(v->min);
        m.VoltageBiasMax = uint16_t(v->max);
        m.VoltageBiasDef = uint16_t(v->def);
    }
    const GParaRange *k = d.para(kGParaHdrK), *b = d.para(kGParaHdrB), *t = d.para(kGParaHdrThreshold);
    m.HdrK = k && b && t ? uint16_t(k->def) : 1;
    m.HdrB = k && b && t ? uint16_t(b->def) : 0;
    m.hdrThreshold = k && b && t ? uint16_t(t->def) : 0;
    if (const GParaRange* a = d.para(kGParaAntiBlooming); a && a->max > 0) {
        m.AntiBloomingMax = uint8_t(a->max);
        m.AntiBloomingDef = uint8_t(a->def);
    }
    if (d.flags & Bit(22)) m.defblacklevel = uint16_t(Def(d, kGParaBlackLevel, 0));
    for (int i = 0; i < 3; ++i) m.triggertimeout[i] = uint16_t(d.modelWords[i]);
    m.FrameIntervalDef = d.modelWord;
    if (!d.multiRoi.empty()) m.roin = std::min(d.multiRoi[0], kMaxRois);
    bool hdrFormats = false;
    for (const uint8_t f : d.extraFormats) hdrFormats |= f >= 14 && f <= 18;
    FixModel(m, hdrFormats ? 1 : 0);
    if (d.flags2 & kFlags2Option) m.transportoption |= 1;
    return m;
}

// Every field of a description that BuildModel reads, as bytes: two descriptions with one key give the
// same row, any difference its own row. (A field BuildModel comes to read goes in here too.)
std::string RowKey(const GCamDesc& d) {
    std::string key;
    auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    auto count = [&put](size_t n) {
        const uint32_t v = uint32_t(n);
        put(&v, sizeof v);
    };
    for (const std::string* text : {&d.model, &d.oem}) {
        count(text->size());
        put(text->data(), text->size());
    }
    put(&d.flags, sizeof d.flags);
    put(&d.flags2, sizeof d.flags2);
    put(&d.xpixsz, sizeof d.xpixsz);
    put(&d.ypixsz, sizeof d.ypixsz);
    put(&d.ioctrol, 1);
    put(&d.bayer, 1);
    put(&d.defres, 1);
    put(&d.deffmt, 1);
    put(d.wb, sizeof d.wb);
    put(d.matrix, sizeof d.matrix);
    put(d.modelWords, sizeof d.modelWords);
    put(&d.modelWord, sizeof d.modelWord);
    count(d.resolutions.size());
    for (const GResolution& r : d.resolutions) {
        const uint32_t v[5] = {r.width, r.height, r.maxfps, r.ratioNum, r.ratioDen};
        put(v, sizeof v);
    }
    count(d.params.size());
    for (const GParaRange& p : d.params) {
        const int32_t v[4] = {int32_t(p.id), p.min, p.max, p.def};
        put(v, sizeof v);
    }
    count(d.multiRoi.size());
    put(d.multiRoi.data(), d.multiRoi.size() * sizeof(uint16_t));
    count(d.extraFormats.size());
    put(d.extraFormats.data(), d.extraFormats.size());
    return key;
}

// FNV-1a, 64 bits.
uint64_t Digest(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// True when a reply of a known camera gives another address for its commands than the one the camera
// was accepted with (its source address, or the control port it states): the camera came back after
// a restart on a new address or port, and commands to the old one go nowhere.
bool MovedAddress(const GCam& cam, const uint8_t* body, size_t length, const sockaddr_in& from) {
    if (from.sin_addr.s_addr != cam.unicast.sin_addr.s_addr) return true;
    GCamDesc d;
    return gige_unpack(body, length, d) == GUnpack::Ok && htons(d.controlPort) != cam.unicast.sin_port;
}

// Two sends of the padded heartbeat header to the camera's control port, 1 ms apart.
void Probe(GCam& cam) {
    uint8_t probe[30] = {'X', 'W', 0, 'P'};
    const uint32_t para = kGParaHeartbeat;
    std::memcpy(probe + 8, &para, 4);
    for (int i = 0; i < 2; ++i) {
        if (socksendto(cam.sock, probe, sizeof probe, cam.unicast) < 0) {
            if (errno == ENETUNREACH) {
                cam.unreachable = true;
                ZLOG_D("%s: unreach", "GCam");
            }
            return;
        }
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

const Model* GModelFor(const GCamDesc& desc) {
    static std::mutex lock;
    static std::deque<ModelStorage> rows;
    std::string key = RowKey(desc);
    std::lock_guard<std::mutex> guard(lock);
    for (const ModelStorage& built : rows)
        if (built.key == key) return built.row;
    ModelStorage& store = rows.emplace_back();
    store.row = AddModelRow(BuildModel(desc, store));
    if (!store.row) {
        rows.pop_back();
        return nullptr;
    }
    store.key = std::move(key);
    return store.row;
}

std::string GCutSid(const std::string& sid) {
    if (sid.size() <= kGSidMax) return sid;
    char digest[18];
    std::snprintf(digest, sizeof digest, "~%016llx", static_cast<unsigned long long>(Digest(sid)));
    return sid.substr(0, kGSidMax - (sizeof digest - 1)) + digest;
}

bool discovery(GMngr& mngr, const uint8_t* body, size_t length, GAdapter& adapter, const sockaddr_in& from,
               uint32_t now) {
    static const char* const tag = "discovery";
    // The identity (version, four strings, MAC) is read first: a reply too short for it, or with a
    // malformed string, is dropped without a log line. A known camera needs nothing else, unless its
    // address moved.
    GCamDesc id;
    if (!GReadIdentity(body, length, id)) return false;
    if (!fix_sn(id, adapter.index)) return false;
    id.sid = GCutSid(id.sid);
    std::shared_ptr<GCam> stale; // a known camera that moved: replaced once its successor is made
    {
        std::unique_lock<std::mutex> lock(mngr.mutex());
        const auto& cameras = mngr.cameras();
        const auto known = cameras.find(id.sid);
        if (known != cameras.end()) {
            GCam& cam = *known->second;
            if (!cam.adapter || std::memcmp(cam.adapter->mac, adapter.mac, 6) != 0) {
                lock.unlock();
                ZLOG_D("%s: conflict, sid = %s, status = %d", tag, id.sid.c_str(), -2);
                return false;
            }
            // A camera not in use that answers from a new address is taken anew; one in use keeps its
            // session's address until it is closed (its stream's stall check notices it is gone).
            if (!cam.eng() && cam.session == 0 && MovedAddress(cam, body, length, from)) {
                stale = known->second;
                lock.unlock();
                ZLOG_D("%s: new address, sid = %s", tag, id.sid.c_str());
            } else {
                cam.lastRecv = now;
                if (cam.name == id.name) return false;
                cam.name = id.name;
                CopyText(cam.entry.displayname, DisplayName(cam));
                lock.unlock();
                ZLOG_D("%s: update name", tag);
                return true;
            }
        }
    }
    const bool lax = (PrivateFlag() & ZECAM_FLAG_PRIVATE) != 0;
    GCamDesc d;
    const GUnpack head = gige_unpack(body, length, d);
    d.sid = id.sid;
    d.sn = id.sn;
    d.ipText = SockText(from.sin_addr.s_addr);
    if (head != GUnpack::Ok) {
        if (head == GUnpack::BadMagic) ZLOG_D("%s: bad magic", "gige_unpack");
        if (LogOn(ZECAM_FLAG_LOG_ERROR) && (LogDebugOn() || LogVerboseOn()))
            LogPrint("%s: failed, ip = %s", tag, "");
        if (!lax) return false;
    }
    if (!GCompleteDesc(d)) return false;
    if (!lax) {
        if (!fix_camera(d)) return false;
        fix_deffmt(d);
    }
    // Bounds that hold whatever the lax flag let through.
    if (d.resolutions.size() > kGMaxResolutions) d.resolutions.resize(kGMaxResolutions);
    if (d.extrabytes > kGMaxExtraBytes) d.extrabytes = kGMaxExtraBytes;
    if (!d.resolutions.empty() && d.defres >= d.resolutions.size()) d.defres = 0;

    auto cam = std::make_shared<GCam>(mngr.wake(), now);
    cam->adapter = &adapter;
    cam->headerSize = GHeaderSize(d);
    cam->payloadSize = GPayloadSize(d, adapter.mtu);
    cam->packetSize = cam->headerSize + cam->payloadSize;
    cam->lossThreshold = uint32_t(g_dllcfg.GvcpLost) * 65535 / 10000;
    cam->sid = d.sid;
    cam->sn = d.sn;
    cam->name = d.name;
    std::memcpy(cam->mac, d.mac, 6);
    cam->addressMode = d.ipMode;
    cam->ipText = d.ipText;
    cam->ip2Text = d.ip2Text;
    cam->maskText = d.maskText;
    cam->desc = d;
    ZLOG_D("%s: sid = %s, model = %s, ip = %s, hsize = %d, dsize = %d", "GCam", d.sid.c_str(),
           d.model.c_str(), d.ipText.c_str(), int(cam->headerSize), int(cam->packetSize));
    cam->model = GModelFor(d);
    if (!cam->model) {
        ZLOG_D("%s: model table full, sid = %s", tag, d.sid.c_str());
        return false;
    }
    CopyText(cam->entry.displayname, DisplayName(*cam));
    CopyText(cam->entry.id, "~" + d.sid);
    cam->entry.model = cam->model->publicRecord();
    cam->unicast = SockAddr(from.sin_addr.s_addr, d.controlPort);
    in_addr parsed{};
    if (inet_pton(AF_INET, d.ipText.c_str(), &parsed) == 1) cam->sock = socknew(adapter.address, true);
    cam->broadcast = SockAddr(mngr.platform().broadcastAddress(), d.controlPort);
    std::mt19937 engine(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    cam->lossGenerator = [engine]() mutable { return uint16_t(engine() & 0xFFFF); };
    if (stale ? !mngr.replaceCamera(stale, cam) : !mngr.addCamera(cam)) {
        ZLOG_D("%s: conflict, sid = %s", tag, d.sid.c_str());
        return false;
    }
    if (stale) stale->abandon(); // nobody sends its commands any more
    // The probe goes once the camera is listed: when it arrives, an open finds this camera.
    if (cam->sock >= 0) Probe(*cam);
    ZLOG_D("%s: ok, sid = %s", tag, d.sid.c_str());
    return true;
}

} // namespace zecam
