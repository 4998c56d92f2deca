/* The public header compiled as C: it must be valid C11, and C must lay the records out as C++ does.
 * The layout test compares the figures below with the C++ ones. */
#include <zecam.h>

#include <stddef.h>

#define ZECAM_C_RECORD(type)                                                                                 \
    { #type, sizeof(type) }
#define ZECAM_C_FIELD(type, field)                                                                           \
    { #type "." #field, offsetof(type, field) }

struct ZecamCLayout {
    const char* name;
    size_t value;
};

static const struct ZecamCLayout kLayout[] = {
    ZECAM_C_RECORD(OrbcamModelV2),
    ZECAM_C_RECORD(OrbcamModel),
    ZECAM_C_RECORD(OrbcamDeviceV2),
    ZECAM_C_RECORD(OrbcamDevice),
    ZECAM_C_RECORD(OrbcamFrameInfoV2),
    ZECAM_C_RECORD(OrbcamFrameInfoV3),
    ZECAM_C_RECORD(OrbcamFrameInfoV4),
    ZECAM_C_RECORD(OrbcamImagePtr),
    ZECAM_C_RECORD(BitmapInfoHeader),
    ZECAM_C_RECORD(RECT),
    ZECAM_C_RECORD(OrbcamSelfTrigger),
    ZECAM_C_RECORD(OrbcamFocusMotor),
    ZECAM_C_RECORD(LensInfo),
    ZECAM_C_RECORD(AFState),
    ZECAM_C_RECORD(DefectList),
    ZECAM_C_RECORD(DefectRecord),
    ZECAM_C_FIELD(OrbcamModelV2, res),
    ZECAM_C_FIELD(OrbcamModel, res),
    ZECAM_C_FIELD(OrbcamDeviceV2, model),
    ZECAM_C_FIELD(OrbcamFrameInfoV4, utcstart),
    ZECAM_C_FIELD(OrbcamFrameInfoV4, satellite),
    ZECAM_C_FIELD(OrbcamImagePtr, image16),
    ZECAM_C_FIELD(DefectRecord, payloadlength),
};

/* The figure the C compiler gives for a record ("Type") or a field ("Type.field"); (size_t)-1 when
 * the name is not in the table. */
size_t zecam_c_layout(const char* name) {
    size_t i;
    for (i = 0; i < sizeof kLayout / sizeof kLayout[0]; ++i) {
        const char* a = kLayout[i].name;
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return kLayout[i].value;
    }
    return (size_t)-1;
}

/* The address of an export taken in C: its declaration is valid C, with C linkage and this type. */
typedef HRESULT (*ZecamPullV4)(HZecam, void*, int, int, int, OrbcamFrameInfoV4*);
ZecamPullV4 zecam_c_export(void) {
    return &Zecam_PullImageV4;
}
