// Every writer of a file that the SDK replaces, through the public interface on a simulated camera, on
// the files and folders that a write must not damage: a link to the file (it stays a link, and the file
// it leads to gets the new content), a private file (mode 600 stays), a full disk (the system's file size
// limit: the write is refused and the old file stays whole), a folder that may not be written (0x80070005)
// and a missing one (0x80070002). Each failure is logged at error level with the file's name.
#include "tests/app/support/filesizelimit.h"
#include "tests/sdk/exports/logcapture.h"
#include "tests/sdk/files/filesupport.h"
#include "tests/sdk/support/eventcount.h"
#include "tests/sdk/support/waitfor.h"

#include "sim/usb/camerafirmware.h"
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zecam {
namespace {

namespace fs = std::filesystem;
using filetest::kModel;
using filetest::ReadAll;
using filetest::WriteText;

// What the file holds before the write: a settings file that a camera can open with.
constexpr const char* kOld = "Gamma=150\n";

// The names in a folder (the write's temporaries would show here).
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder this thread may not write while it lives: mode 0555, and root's rights over modes given up
// meanwhile (filetest::ModeRightsOnly; the writers write in the caller's thread).
class Unwritable {
public:
    explicit Unwritable(const fs::path& dir) : m_dir(dir) { ::chmod(m_dir.c_str(), 0555); }
    ~Unwritable() { release(); }
    void release() {
        m_modeRights.restore();
        ::chmod(m_dir.c_str(), 0755);
    }
    // Whether the folder really refuses this thread a new file.
    bool ok() const {
        const fs::path probe = m_dir / ".probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return errno == EACCES;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    fs::path m_dir;
    filetest::ModeRightsOnly m_modeRights;
};

// The places a write goes to, each made fresh in its own folder.
enum class Place { Link, Private, GroupReadable, FullDisk, UnwritableFolder, MissingFolder };
const struct {
    Place place;
    const char* what;
} kPlaces[] = {{Place::Link, "link to the file"},
               {Place::Private, "file of mode 600"},
               {Place::GroupReadable, "file of mode 640"},
               {Place::FullDisk, "full disk"},
               {Place::UnwritableFolder, "folder that may not be written"},
               {Place::MissingFolder, "missing folder"}};

// A writer: writes its file at path, answering its status. open, when given, comes before the place is
// made hard to write (the settings save reads its file at open), close after the file is read back.
struct Writer {
    const char* name;
    const char* file; // its name, for the extension the writer goes by
    std::function<HRESULT(const std::string& path)> write;
    std::function<void(const std::string& path)> open = nullptr;
    std::function<void()> close = nullptr;
};

// Runs one writer over every place in folder root, the writer's calls made by write.
void CheckPlaces(const Writer& w, const fs::path& root) {
    for (const auto& p : kPlaces) {
        SCOPED_TRACE(std::string(w.name) + ", " + p.what);
        const fs::path dir = root / (std::string("p") + std::to_string(int(p.place)));
        fs::create_directories(dir);
        fs::path path = dir / w.file, file = path;
        switch (p.place) {
        case Place::Link:
            fs::create_directories(dir / "sub");
            file = dir / "sub" / w.file;
            WriteText(file, kOld);
            ASSERT_EQ(::symlink((std::string("sub/") + w.file).c_str(), path.c_str()), 0);
            break;
        case Place::Private:
        case Place::GroupReadable:
            WriteText(file, kOld);
            ASSERT_EQ(::chmod(file.c_str(), p.place == Place::Private ? 0600 : 0640), 0);
            break;
        case Place::FullDisk:
            WriteText(file, kOld);
            break;
        case Place::UnwritableFolder:
            path = file = dir / "ro" / w.file;
            fs::create_directories(dir / "ro");
            WriteText(file, kOld);
            break;
        case Place::MissingFolder:
            path = file = dir / "missing" / w.file;
            break;
        }
        if (w.open) {
            ASSERT_NO_FATAL_FAILURE(w.open(path.string()));
        }
        const std::set<std::string> before = Names(file.parent_path());
        LogCapture log;
        HRESULT hr;
        if (p.place == Place::FullDisk) {
            // Room for all of the new file but its last byte, where the writer can tell (the exports
            // write the same file again), so that only the last write or the close sees the disk full;
            // else room for less than any file written here.
            off_t room = 8;
            if (!w.open) {
                const fs::path whole = dir / (std::string("whole-") + w.file);
                ASSERT_EQ(w.write(whole.string()), ZECAM_S_OK);
                room = std::max<off_t>(8, off_t(fs::file_size(whole)) - 1);
                fs::remove(whole);
            }
            testsupport::FileSizeLimit full(room);
            ASSERT_TRUE(full.ok());
            hr = w.write(path.string());
        } else if (p.place == Place::UnwritableFolder) {
            Unwritable locked(dir / "ro");
            ASSERT_TRUE(locked.ok());
            hr = w.write(path.string());
        } else {
            hr = w.write(path.string());
        }
        std::error_code ignored;
        const std::string text = ReadAll(file);
        const std::string logged = log.text();
        if (w.close) w.close();
        const std::string line = ": err = " + path.string() + ": ";
        switch (p.place) {
        case Place::Link:
            EXPECT_EQ(hr, ZECAM_S_OK);
            EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced by a file";
            EXPECT_EQ(fs::read_symlink(path, ignored), fs::path("sub") / w.file);
            EXPECT_TRUE(text != kOld) << "the file the link leads to keeps the old content";
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(Names(dir), (std::set<std::string>{"sub", w.file}));
            break;
        case Place::Private:
        case Place::GroupReadable:
            EXPECT_EQ(hr, ZECAM_S_OK);
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write |
                          (p.place == Place::Private ? fs::perms::none : fs::perms::group_read))
                << "the mode of the file was not kept";
            EXPECT_TRUE(text != kOld) << "the file keeps the old content";
            break;
        case Place::FullDisk:
            EXPECT_EQ(hr, ZECAM_E_FAIL) << "a write that did not go through was answered as done";
            EXPECT_TRUE(text == kOld) << "the old file was cut to " << text.size() << " bytes";
            // The log file cannot grow under the limit either: the line is not looked for.
            break;
        case Place::UnwritableFolder:
            EXPECT_EQ(hr, ZECAM_E_ACCESSDENIED);
            EXPECT_TRUE(text == kOld) << "the old file was replaced";
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
            break;
        case Place::MissingFolder:
            EXPECT_EQ(hr, ZECAM_E_NOTFOUND);
            EXPECT_FALSE(fs::exists(dir / "missing"));
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
            break;
        }
        // A write leaves nothing of its own beside the file, whether it went through or not.
        if (p.place != Place::MissingFolder && p.place != Place::Link) {
            EXPECT_EQ(Names(file.parent_path()), before);
        }
    }
}

using Events = testsupport::EventCount;

class NamedFileWriters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_bus = std::make_unique<sim::SimBus>();
        sim::CameraFirmware* camera = m_bus->addCamera(kModel);
        ASSERT_NE(camera, nullptr);
        // A dim even scene that every calibration kind can make its table of.
        camera->setFlatScene(24, 0, 0);
        OrbcamDeviceV2 list[8] = {};
        ASSERT_EQ(Zecam_EnumV2(list), 1u);
        m_id = list[0].id;
        char dir[] = "/tmp/zecam-writers-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        if (m_h) Zecam_Close(m_h);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Opens the camera, streaming, with every calibration table captured.
    void openWithTables() {
        m_h = Zecam_Open((m_id + ";fake").c_str());
        ASSERT_NE(m_h, nullptr) << "the simulated camera did not open";
        ASSERT_EQ(Zecam_StartPullModeWithCallback(m_h, Events::On, &m_events), ZECAM_S_OK);
        int w = 0, h = 0;
        ASSERT_GE(Zecam_get_Size(m_h, &w, &h), 0);
        const struct {
            HRESULT (*once)(HZecam);
            unsigned option, event;
        } kinds[] = {{Zecam_FfcOnce, ZECAM_OPTION_FFC, EvtFfc},
                     {Zecam_DfcOnce, ZECAM_OPTION_DFC, EvtDfc},
                     {Zecam_FpncOnce, ZECAM_OPTION_FPNC, EvtFpnc}};
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        for (const auto& k : kinds) {
            ASSERT_EQ(Zecam_put_Option(m_h, k.option, int(0xFF000001u)), ZECAM_S_OK);
            const unsigned before = m_events.count(k.event);
            ASSERT_EQ(k.once(m_h), ZECAM_S_OK);
            // Frames are taken meanwhile, so that the stream goes on.
            EXPECT_TRUE(testsupport::WaitFor(
                [&] {
                    Zecam_WaitImageV4(m_h, 50, rgb.data(), 0, 24, 0, nullptr);
                    return m_events.count(k.event) > before;
                },
                std::chrono::seconds(30 * testsupport::WaitScale())))
                << "the capture did not complete";
        }
    }

    std::unique_ptr<sim::SimBus> m_bus;
    std::string m_id;
    fs::path m_dir;
    // Declared before the handle's use ends in TearDown: the camera's event thread writes it until close.
    Events m_events;
    HZecam m_h = nullptr;
};

// The settings save: the camera opened on the file, a setting changed, the save asked for.
TEST_F(NamedFileWriters, SettingsSave) {
    HZecam h = nullptr;
    const Writer save{"settings save", "cam.ini",
                      [&](const std::string&) { return Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1); },
                      [&](const std::string& path) {
                          h = Zecam_Open((m_id + ";ini=" + path).c_str());
                          ASSERT_NE(h, nullptr) << "the simulated camera did not open";
                          ASSERT_GE(Zecam_put_Hue(h, 45), 0);
                      },
                      [&] {
                          Zecam_Close(h);
                          h = nullptr;
                      }};
    CheckPlaces(save, m_dir);
}

// Saving now over a settings file that was not read keeps it as FILE.bad first; through a link, FILE.bad
// holds what the link led to (the damaged settings), and the link leads to the new ones.
TEST_F(NamedFileWriters, SavingNowThroughALinkKeepsTheUnreadFile) {
    const fs::path target = m_dir / "sub" / "cam.ini", link = m_dir / "cam.ini";
    fs::create_directories(target.parent_path());
    const std::string damaged = "Gamma=150\nno value here\n";
    WriteText(target, damaged);
    ASSERT_EQ(::symlink("sub/cam.ini", link.c_str()), 0);
    HZecam h = Zecam_Open((m_id + ";ini=" + link.string()).c_str());
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    EXPECT_GE(Zecam_put_Gamma(h, 180), 0);
    EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), ZECAM_S_OK);
    Zecam_Close(h);
    EXPECT_TRUE(ReadAll(m_dir / "cam.ini.bad") == damaged) << "the unread settings were not kept";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadAll(target).find("Gamma=180"), std::string::npos);
}

// The exports of an open camera, and the flat-field table built from the caller's frames.
TEST_F(NamedFileWriters, Exports) {
    ASSERT_NO_FATAL_FAILURE(openWithTables());
    std::vector<uint8_t> frame(64 * 64, 100);
    const void* frames[] = {frame.data()};
    const Writer writers[] = {
        {"Zecam_export_Cfg", "cam.ini",
         [&](const std::string& p) { return Zecam_export_Cfg(m_h, p.c_str()); }},
        {"Zecam_export_Cfg JSON", "cam.json",
         [&](const std::string& p) { return Zecam_export_Cfg(m_h, p.c_str()); }},
        {"put_Str ExportCfg", "cam.ini",
         [&](const std::string& p) { return Zecam_put_Str(m_h, "ExportCfg", p.c_str()); }},
        {"Zecam_FfcExport", "table.ffc",
         [&](const std::string& p) { return Zecam_FfcExport(m_h, p.c_str()); }},
        {"Zecam_DfcExport", "table.dfc",
         [&](const std::string& p) { return Zecam_DfcExport(m_h, p.c_str()); }},
        {"Zecam_FpncExport", "table.fpnc",
         [&](const std::string& p) { return Zecam_FpncExport(m_h, p.c_str()); }},
        {"Zecam_FfcExport .raw", "frame.raw",
         [&](const std::string& p) { return Zecam_FfcExport(m_h, p.c_str()); }},
        {"Zecam_DfcExport .raw", "frame.raw",
         [&](const std::string& p) { return Zecam_DfcExport(m_h, p.c_str()); }},
        {"Zecam_FpncExport .raw", "frame.raw",
         [&](const std::string& p) { return Zecam_FpncExport(m_h, p.c_str()); }},
        {"put_Str PresetExport", "table.preset",
         [&](const std::string& p) { return Zecam_put_Str(m_h, "PresetExport", p.c_str()); }},
        {"Zecam_FfcFile", "flat.ffc",
         [&](const std::string& p) { return Zecam_FfcFile(frames, 1, 64, 64, 0, 8, p.c_str()); }},
    };
    for (size_t i = 0; i < std::size(writers); ++i) {
        const fs::path root = m_dir / ("w" + std::to_string(i));
        fs::create_directories(root);
        CheckPlaces(writers[i], root);
    }
}

} // namespace
} // namespace zecam
