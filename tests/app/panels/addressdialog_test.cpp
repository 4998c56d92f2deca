// The address dialog's number parsing and the export texts of the configuration export.
#include "panels/addressdialog.h"
#include "panels/obctrlpanel.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Checks how the address dialog turns typed text into a 64-bit number, and how the configuration
// export writes addresses and completes file names. The parser returns whether the text is valid
// and hands the number back through its second argument; the dialog closes as accepted only when
// that succeeds. The export helpers are static, so they are tested without building a panel.
TEST(AddressDialog, ParsesTheFourBasesAndRejectsTheRest) {
    struct Case {
        const char* text;
        bool ok;
        quint64 value;
    };
    // The limits are tested from both sides in decimal and hexadecimal: 2^64 - 1 is accepted, one
    // more is refused and does not wrap to 0. Surrounding spaces are dropped, but a space inside,
    // a sign, a bare prefix or a digit outside the base is refused.
    const Case cases[] = {
        {"  0b1010 ", true, 10},
        {"0X1f", true, 31},
        {"0o17", true, 15},
        {"123", true, 123},
        {"0xFFFFFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFFFFFull},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"0x", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"18446744073709551616", false, 0}, // 2^64
        {"0x10000000000000000", false, 0},
        {"0b102", false, 0},
        {"0o8", false, 0},
        {"-1", false, 0},
        {"+5", false, 0},
        {"1 2", false, 0},
        {"0x0x1", false, 0},
    };
    for (const Case& c : cases) {
        quint64 v = 0;
        EXPECT_EQ(AddressDialog::parse(QString::fromUtf8(c.text), v), c.ok) << c.text;
        // The value is compared for valid texts only; what a refused text leaves in v is not fixed
        // here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(AddressDialog, StaysOpenOnAnInvalidText) {
    AddressDialog dialog(nullptr);
    dialog.show();
    dialog.edit()->setText("abc");
    dialog.onAccept();
    EXPECT_TRUE(dialog.isVisible());
    // Zero is also QDialog::Rejected, so the visibility check is what shows that the dialog did
    // not close.
    EXPECT_EQ(dialog.result(), 0);
    dialog.edit()->setText("0x20");
    dialog.onAccept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.address(), 32u);
}

TEST(ConfigExport, AddressTextAndFileExtension) {
    EXPECT_EQ(ObCtrlPanel::exportAddressText(255), "0X000000FF");
    EXPECT_EQ(ObCtrlPanel::exportAddressText(43981), "0X0000ABCD");
    // Eight digits is a minimum width, not a limit: this address needs ten and keeps them all.
    EXPECT_EQ(ObCtrlPanel::exportAddressText(0x123456789aull), "0X123456789A");

    const QString ini = "INI (*.ini)", json = "JSON (*.json)", all = "All files (*)";
    EXPECT_EQ(ObCtrlPanel::exportFileName("a.INI", ini), "a.INI");
    EXPECT_EQ(ObCtrlPanel::exportFileName("a", ini), "a.ini");
    // The extension is appended, not exchanged, when it differs from the chosen filter; the
    // comparison ignores case, and the filter for all files adds nothing.
    EXPECT_EQ(ObCtrlPanel::exportFileName("a.json", ini), "a.json.ini");
    EXPECT_EQ(ObCtrlPanel::exportFileName("a.Json", json), "a.Json");
    EXPECT_EQ(ObCtrlPanel::exportFileName("a", json), "a.json");
    EXPECT_EQ(ObCtrlPanel::exportFileName("a", all), "a");
}

} // namespace
