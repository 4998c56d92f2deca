// Enumeration and lookup over a manager with cameras put into its map by the test (no sockets).
#include "netfixture.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <cstring>

namespace zecam {
namespace {

// Each test builds its own manager and fills the map through addCamera, so lookups and enumeration
// run against two known entries.
struct Cameras {
    Cameras() : shm(test::TestShmName("enum")) {
        mngr = std::make_unique<GMngr>(std::make_unique<test::LoopbackPlatform>(9), nullptr, shm.c_str());
        // B2 goes in before A1, so a sorted enumeration cannot be mistaken for insertion order.
        add("B2", "S2", "cam b", "127.0.0.3");
        // The empty name matters: "name:" with nothing after it must still find no camera, not
        // this one.
        add("A1", "S1", "", "127.0.0.2");
    }
    ~Cameras() {
        // The manager is destroyed before the shared memory it was given by name is removed.
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    void add(const char* sid, const char* sn, const char* name, const char* ip) {
        auto cam = std::make_shared<GCam>(mngr->wake(), 0);
        cam->sid = sid;
        cam->sn = sn;
        cam->name = name;
        cam->ipText = ip;
        std::snprintf(cam->entry.displayname, sizeof cam->entry.displayname, "%s", sn);
        // The entry id is "~" plus the sid, a form gige_find accepts.
        std::snprintf(cam->entry.id, sizeof cam->entry.id, "~%s", sid);
        mngr->addCamera(cam);
    }
    std::string shm;
    std::unique_ptr<GMngr> mngr;
};

TEST(GigeFind, EveryIdForm) {
    Cameras c;
    // "ab" followed by what a longer id would hold from its fifth character on.
    const char shortId[] = {'a', 'b', 0, 0, 'S', '1', 0};
    struct Case {
        const char* id;
        const char* sid; // null: no camera
    };
    // "mac:S2" is expected to match on the serial number. In shortId, "S1" sits at offset 4, so
    // skipping a four-character prefix without checking it would wrongly reach A1.
    const Case cases[] = {
        {"~A1", "A1"},      {"~S2", "B2"},          {"~zz", nullptr},
        {"~", nullptr},     {"ip:127.0.0.3", "B2"}, {"ip:127.0.0.9", nullptr},
        {"sn:S1", "A1"},    {"name:cam b", "B2"},   {"name:", nullptr},
        {"mac:S2", "B2"},   {"abc", nullptr},       {"", nullptr},
        {shortId, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const auto cam = gige_find(c.mngr.get(), k.id);
        if (k.sid)
            EXPECT_TRUE(cam && cam->sid == k.sid);
        else
            EXPECT_FALSE(cam);
    }
    EXPECT_FALSE(gige_find(nullptr, "~A1"));
    EXPECT_FALSE(gige_find(c.mngr.get(), nullptr));
}

TEST(GigeEnum, CopiesEntriesInSidOrderAndNothingWithoutAManager) {
    std::vector<OrbcamDeviceV2> list(1);
    std::strcpy(list[0].id, "usb-1");
    ASSERT_EQ(gigeManager.load(), nullptr);
    gige_enum(list);
    ASSERT_EQ(list.size(), 1u);

    Cameras c;
    // gige_enum takes its manager from this global. It is reset before the next ASSERT, whose
    // early return would otherwise leave it pointing at a destroyed manager.
    gigeManager = c.mngr.get();
    gige_enum(list);
    gigeManager = nullptr;
    // The USB entry stays at index 0 and the two cameras are appended after it.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[1].id, "~A1");
    EXPECT_STREQ(list[2].id, "~B2");
    // An id from the enumeration finds its camera.
    EXPECT_TRUE(gige_find(c.mngr.get(), list[2].id));
}

} // namespace
} // namespace zecam
