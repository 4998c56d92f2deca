#pragma once

// unfinished (later issue): the dead-pixel corrector (dark-frame collection and correction of the 8-bit
// live image) is built with the dead-pixel correction issue. This stand-in never corrects anything and
// is never ready, so the frame road passes frames through unchanged.

class ObDfc {
public:
    // True when the frame at data should be corrected.
    bool dfcRender(void* data) const;
    // Corrects the 8-bit frame at data in place.
    void dfc(void* data);
    void enableDfc(bool on) { m_enabled = on; }
    bool isDfcReady() const { return false; }

private:
    bool m_enabled = false;
};
