#include "stitcher.h"

#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace pictal {

namespace {

constexpr double kScales[5] = {0.125, 0.25, 0.5, 1.0, 1.0};
constexpr double kMinScores[5] = {0.2, 0.35, 0.5, 0.65, 0.8};
constexpr double kGoodScore = 0.8;

enum Event { kFailed = 1, kTooLarge = 2, kGrow = 3, kGrown = 4 };
enum Quality { kGood = 1, kFair = 2, kBad = 3 };

} // namespace

Stitcher::Stitcher(int width, int height, int precision, int threshold, PictalStitchFrameCallback frameCb,
                   PictalEventCallback eventCb, void* ctx)
    : m_width(width), m_height(height), m_scale(kScales[std::clamp(precision, 0, 4)]),
      m_minScore(kMinScores[std::clamp(threshold, 0, 4)]), m_frameCb(frameCb), m_eventCb(eventCb),
      m_ctx(ctx) {}

Stitcher::~Stitcher() {
    stop();
}

bool Stitcher::start() {
    if (m_started.exchange(true)) return false;
    m_worker = std::thread(&Stitcher::run, this);
    return true;
}

bool Stitcher::push(const void* data, int width, int height, bool hasPos, int x, int y) {
    if (!m_started) return false;
    Frame f;
    f.image = copyFrame(data, width, height);
    if (f.image.empty()) return false;
    f.hasPos = hasPos;
    f.x = x;
    f.y = y;
    return m_queue.push(std::move(f));
}

void Stitcher::stop() {
    m_queue.close();
    if (m_worker.joinable()) m_worker.join();
}

void Stitcher::run() {
    while (auto frame = m_queue.pop()) {
        if (!m_failed) place(*frame);
    }
}

bool Stitcher::ensureCanvas(const cv::Rect& need) {
    std::unique_lock<std::mutex> lock(m_canvasLock);
    const cv::Rect have(0, 0, m_canvas.cols, m_canvas.rows);
    if (!m_canvas.empty() && (need & have) == need) return true;
    // Grow by at least one frame on each side the frame leaves.
    int left = 0, top = 0, right = 0, bottom = 0;
    if (m_canvas.empty()) {
        right = need.x + need.width;
        bottom = need.y + need.height;
    } else {
        if (need.x < 0) left = std::max(-need.x, m_width);
        if (need.y < 0) top = std::max(-need.y, m_height);
        if (need.x + need.width > have.width) right = std::max(need.x + need.width - have.width, m_width);
        if (need.y + need.height > have.height)
            bottom = std::max(need.y + need.height - have.height, m_height);
    }
    const long long newW = static_cast<long long>(have.width) + left + right;
    const long long newH = static_cast<long long>(have.height) + top + bottom;
    const bool first = m_canvas.empty();
    lock.unlock();
    if (newW > kMaxSide || newH > kMaxSide) {
        if (m_eventCb) m_eventCb(m_ctx, kTooLarge);
        return false;
    }
    if (!first && m_eventCb) m_eventCb(m_ctx, kGrow);
    cv::Mat grown;
    try {
        grown = cv::Mat::zeros(static_cast<int>(newH), static_cast<int>(newW), CV_8UC3);
    } catch (const cv::Exception&) {
        if (m_eventCb) m_eventCb(m_ctx, kFailed);
        return false;
    }
    lock.lock();
    if (!first) m_canvas.copyTo(grown(cv::Rect(left, top, have.width, have.height)));
    m_canvas = grown;
    if (!first) m_placed += cv::Point(left, top);
    lock.unlock();
    for (cv::Rect& r : m_tiles) r += cv::Point(left, top);
    m_prevPos += cv::Point2d(left, top);
    m_firstPos += cv::Point2d(left, top);
    if (!first && m_eventCb) m_eventCb(m_ctx, kGrown);
    return true;
}

void Stitcher::place(Frame& frame) {
    const cv::Mat& img = frame.image;
    if (img.cols != m_width || img.rows != m_height) {
        // A frame of another size than the session's cannot be registered against the others.
        m_width = img.cols;
        m_height = img.rows;
        m_havePrev = false;
    }
    const cv::Mat grey = toGrey(img);
    const float sharp = sharpness(grey);
    bool resized = false;
    int quality = kGood;
    cv::Point2d pos;
    if (m_canvas.empty()) {
        // The first frame lies in the middle of a canvas twice its size.
        if (!ensureCanvas(cv::Rect(0, 0, 2 * m_width, 2 * m_height))) {
            m_failed = true;
            return;
        }
        pos = cv::Point2d(m_width / 2, m_height / 2);
        m_firstPos = pos;
        resized = true;
    } else if (frame.hasPos) {
        pos = m_firstPos + cv::Point2d(frame.x, frame.y);
    } else if (m_havePrev) {
        const double score = registerOnMosaic(grey, &pos);
        if (score >= m_minScore) {
            quality = score >= kGoodScore ? kGood : kFair;
        } else {
            pos = m_prevPos;
            quality = kBad;
        }
    } else {
        pos = m_prevPos;
    }
    cv::Rect at(cvRound(pos.x), cvRound(pos.y), img.cols, img.rows);
    if (quality != kBad) {
        m_haveStep = m_havePrev;
        m_lastStep = m_havePrev ? pos - m_prevPos : cv::Point2d();
        m_prevPos = pos;
        const cv::Size old = m_canvas.size();
        if (!ensureCanvas(at)) {
            m_failed = true;
            return;
        }
        // Growing moved everything, the new position included.
        pos = m_prevPos;
        at = cv::Rect(cvRound(pos.x), cvRound(pos.y), img.cols, img.rows);
        if (m_canvas.size() != old) resized = true;
        std::lock_guard<std::mutex> lock(m_canvasLock);
        img.copyTo(m_canvas(at));
        m_placed = m_placed.empty() ? at : (m_placed | at);
        m_tiles.push_back(at);
        m_prevGrey = grey;
        m_havePrev = true;
    }
    int outW, outH;
    void* out;
    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        outW = m_canvas.cols;
        outH = m_canvas.rows;
        out = m_canvas.data;
    }
    if (m_frameCb)
        m_frameCb(m_ctx, out, 0, outW, outH, img.cols, img.rows, 0, at.x, at.y, quality, sharp,
                  quality != kBad ? 1 : 0, resized ? 1 : 0);
}

double Stitcher::registerOnMosaic(const cv::Mat& grey, cv::Point2d* pos) {
    // The last placed frame at the session's scale, then, when that finds no place, searched at twice
    // the scale: a frame whose overlap holds little at the smaller scale (a narrow one, large plain
    // objects) registers there. Each search also tries where the frame lies when it moved as the last
    // did (a stage scan moves by steps alike).
    const double scales[] = {m_scale, std::min(1.0, 2 * m_scale)};
    for (int k = 0; k < (m_scale < 1 ? 2 : 1); ++k) {
        const Shift last = registerFrames(m_prevGrey, grey, scales[k], m_haveStep ? &m_lastStep : nullptr);
        if (last.score >= m_minScore) {
            *pos = m_prevPos + last.offset;
            return last.score;
        }
    }
    // The mosaic around the last place: where the frames placed nearest to it lie, nearest first (the
    // later on a tie), as the canvas shows them now (later frames over earlier ones). Places within a
    // quarter of a frame of one already taken (a live stream places many frames close together) add
    // nothing.
    const cv::Rect lastAt(cvRound(m_prevPos.x), cvRound(m_prevPos.y), grey.cols, grey.rows);
    std::vector<std::pair<double, int>> order; // distance, and the place's index negated
    for (int i = static_cast<int>(m_tiles.size()) - 1; i >= 0; --i)
        if (m_tiles[i].size() == grey.size()) order.emplace_back(cv::norm(m_tiles[i].tl() - lastAt.tl()), -i);
    std::sort(order.begin(), order.end());
    const auto apart = [&](const cv::Rect& x, const cv::Rect& y) {
        return std::abs(x.x - y.x) * 4 >= grey.cols || std::abs(x.y - y.y) * 4 >= grey.rows;
    };
    std::vector<cv::Rect> around;
    for (const auto& o : order) {
        if (static_cast<int>(around.size()) >= kMosaicPlaces - 1) break;
        const cv::Rect& r = m_tiles[-o.second];
        if (apart(r, lastAt) &&
            std::all_of(around.begin(), around.end(), [&](const cv::Rect& t) { return apart(r, t); }))
            around.push_back(r);
    }
    for (const cv::Rect& r : around) {
        cv::Mat window;
        {
            std::lock_guard<std::mutex> lock(m_canvasLock);
            window = toGrey(m_canvas(r));
        }
        const cv::Point2d expected = m_prevPos + m_lastStep - cv::Point2d(r.tl());
        const Shift s = registerFrames(window, grey, m_scale, m_haveStep ? &expected : nullptr);
        if (s.score >= m_minScore) {
            *pos = cv::Point2d(r.tl()) + s.offset;
            return s.score;
        }
    }
    return -1;
}

bool Stitcher::readData(void* dst, int dstW, int dstH, int x, int y, int w, int h) {
    if (!dst || dstW <= 0 || dstH <= 0 || w <= 0 || h <= 0) return false;
    cv::Mat out(dstH, dstW, CV_8UC3, dst, paddedStride(dstW));
    cv::Mat region = cv::Mat::zeros(h, w, CV_8UC3);
    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        const cv::Rect want(x, y, w, h);
        const cv::Rect inside = want & cv::Rect(0, 0, m_canvas.cols, m_canvas.rows);
        if (!inside.empty()) m_canvas(inside).copyTo(region(inside - cv::Point(x, y)));
    }
    if (region.size() == out.size())
        region.copyTo(out);
    else
        cv::resize(region, out, out.size(), 0, 0, dstW < w ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}

cv::Rect Stitcher::cropRect() {
    std::lock_guard<std::mutex> lock(m_canvasLock);
    return m_placed;
}

} // namespace pictal
