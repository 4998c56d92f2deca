#pragma once

#include <QWidget>

// The histogram plot: four 256-bin rows (red, green, blue, grey) kept normalised, and four level pairs
// (low, high on 0..255, one per row) that the user drags as two vertical lines. Channel 0-2 shows that
// colour, 3 the three colours together (their pairs held equal), 4 grey.
class ObHistWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObHistWidget(QWidget* parent);

    // Copies the four rows; the colour rows share one scale, the grey row has its own.
    void setHistogram(const float (*hist)[256]);
    // Channels above 4 are refused. Channel 3 first merges the colour pairs (lowest low, highest high)
    // and reports them.
    void setHistogramChannel(unsigned char channel);
    // Four lows and four highs, row 0 first; reports nothing.
    void setLevel(const unsigned short* low, const unsigned short* high);

    unsigned char channel() const { return m_channel; }
    unsigned short low(int row) const { return m_low[row]; }
    unsigned short high(int row) const { return m_high[row]; }
    float histogram(int row, int bin) const { return m_hist[row][bin]; }

signals:
    // Two arrays of four values (rows 0-3), valid only during the emission.
    void levelChanged(ushort* low, ushort* high);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawHistogram(QPainter& painter, int w, int h);
    void drawHistogramChannel(QPainter& painter, int row, const QColor& colour, int w, int h);
    void drawLevel(QPainter& painter, int w, int h);
    // The row whose pair the current channel shows and drags.
    int levelRow() const;
    bool isNear(unsigned short level, int x) const;
    void emitLevels();
    void copyColourPair();

    bool m_bLowGrabbed = false;
    bool m_bHighGrabbed = false;
    unsigned char m_channel = 0;
    unsigned short m_low[4] = {0, 0, 0, 0};
    unsigned short m_high[4] = {255, 255, 255, 255};
    float m_hist[4][256] = {};
};
