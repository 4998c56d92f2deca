#include "stitcher.h"

#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace pictal {

namespace {

constexpr double kMinScores[5] = {0.2, 0.35, 0.5, 0.65, 0.8};
constexpr double kGoodScore = 0.8;
// The coarse search over the whole mosaic: the mosaic and the frame shrunk by a whole step that leaves
// the frame's short side at least kCoarseSide pixels (enough for a frame's cells or texture to single out
// its place, few enough for the search to cost little), searched within kSearchSide coarse pixels around
// the last place (the cost of a frame lost on a large mosaic stays that of a mosaic of this size). A place
// counts where the frame overlaps placed pixels by a tenth of its own, as registration asks; the best
// kSearchPeaks places at least half a frame apart are registered at full size.
constexpr int kCoarseSide = 32;
constexpr int kSearchSide = 2048;
constexpr int kSearchPeaks = 3;
constexpr int kSearchMinShare = 10;
// Places on the mosaic found against different frames (or coarse peaks) are one place when they lie
// within kSamePlace pixels; a place is taken over another only when its score is kRivalMargin higher.
constexpr double kSamePlace = 2.0;
constexpr double kRivalMargin = 0.2;
// The place the last placed frame gives is taken at once only on the stream's track: within its error
// of the place predicted and within this share of the frame's short side (a repeat longer than a frame,
// which neither frame shows, is further than that from the true place). Elsewhere (the first frames, a
// turn of a scan, a jump) the mosaic is asked too, and one place required among all those found.
constexpr double kPairReach = 0.45;
// The repeats of the scene a session keeps (each with its opposite): enough for a lattice's few shortest
// ones and their sums.
constexpr std::size_t kRepeatsKept = 32;

int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int ceilDiv(int a, int b) {
    return -floorDiv(-a, b);
}

// The sums of `m` over every w x h box, from its integral image: result(y, x) is the box at (x, y).
cv::Mat boxSums(const cv::Mat& integral, int w, int h) {
    const int rows = integral.rows - h, cols = integral.cols - w;
    cv::Mat out(rows, cols, CV_64F);
    for (int y = 0; y < rows; ++y) {
        const double* top = integral.ptr<double>(y);
        const double* bottom = integral.ptr<double>(y + h);
        double* o = out.ptr<double>(y);
        for (int x = 0; x < cols; ++x) o[x] = bottom[x + w] - bottom[x] - top[x + w] + top[x];
    }
    return out;
}

enum Event { kFailed = 1, kTooLarge = 2, kGrow = 3, kGrown = 4 };
enum Quality { kGood = 1, kFair = 2, kBad = 3 };

} // namespace

Stitcher::Stitcher(int width, int height, int precision, int threshold, PictalStitchFrameCallback frameCb,
                   PictalEventCallback eventCb, void* ctx)
    : m_width(width), m_height(height), m_precision(std::clamp(precision, 0, 4)),
      m_minScore(kMinScores[std::clamp(threshold, 0, 4)]), m_frameCb(frameCb), m_eventCb(eventCb),
      m_ctx(ctx) {}

Stitcher::~Stitcher() {
    // Nothing reads the mosaic after this: frames still waiting are not placed.
    stop(true);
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

void Stitcher::stop(bool now) {
    if (now) m_abandon = true;
    m_stopping = true;
    m_queue.close(now);
    if (m_worker.joinable()) m_worker.join();
}

void Stitcher::run() {
    while (auto frame = m_queue.pop()) {
        if (m_abandon) break;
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
    // Only this thread writes the canvas, so it reads it without the lock: a reader waits only for the
    // exchange of the canvases, never for the copy or for the old canvas's release.
    if (!first) m_canvas.copyTo(grown(cv::Rect(left, top, have.width, have.height)));
    lock.lock();
    std::swap(m_canvas, grown);
    if (!first) m_placed += cv::Point(left, top);
    lock.unlock();
    grown.release();
    for (cv::Rect& r : m_tiles) r += cv::Point(left, top);
    m_coarseOrigin += cv::Point(left, top);
    m_prevPos += cv::Point2d(left, top);
    m_firstPos += cv::Point2d(left, top);
    if (!first && m_eventCb) m_eventCb(m_ctx, kGrown);
    return true;
}

void Stitcher::place(Frame& frame) {
    const cv::Mat& img = frame.image;
    // The frame's grey, in whichever of two buffers does not hold the last placed frame's (kept for the
    // next registration): the first touch of a large frame's fresh memory costs more than the conversion.
    cv::Mat& buffer = m_greyBuffers[m_greyBuffers[0].data == m_prevGrey.data ? 1 : 0];
    cv::cvtColor(img, m_frame8, cv::COLOR_BGR2GRAY);
    m_frame8.convertTo(buffer, CV_32F);
    const cv::Mat grey = buffer;
    const float sharp = sharpness(grey);
    Prepared prepared; // the frame made ready for registration, when it is registered
    bool resized = false;
    int quality = kGood;
    bool leftUnsearched = false; // not placed: Stop did not search the mosaic for it
    if (m_canvas.empty()) {
        // The canvas starts at twice the session's frame size, the first frame to be placed in its middle.
        if (!ensureCanvas(cv::Rect(0, 0, 2 * m_width, 2 * m_height))) {
            m_failed = true;
            return;
        }
        m_firstPos = m_prevPos = cv::Point2d(m_width / 2, m_height / 2);
        resized = true;
    }
    cv::Point2d pos = m_prevPos;
    if (img.cols != m_width || img.rows != m_height) {
        // A frame of another size than the session's is not placed: the mosaic's places, its search and
        // the frames registered against are all of the session's size. The frames after it are placed as
        // if it had not come.
        quality = kBad;
    } else if (!m_havePrev) {
        pos = m_firstPos;
    } else if (frame.hasPos) {
        pos = m_firstPos + cv::Point2d(frame.x, frame.y);
    } else {
        bool unsearched = false;
        m_offTrack = false;
        prepared = prepare(grey, m_precision);
        const double score = registerOnMosaic(prepared, &pos, &unsearched);
        if (m_abandon) return;
        // A stream that left its track (a jump over repeating content) keeps none: its next frames are
        // placed where their content alone places them, which starts a track again.
        if (m_offTrack) m_haveStep = false;
        if (score >= m_minScore) {
            quality = score >= kGoodScore ? kGood : kFair;
        } else {
            pos = m_prevPos;
            quality = kBad;
            leftUnsearched = unsearched;
        }
    }
    countFrame(quality != kBad, grey, prepared, leftUnsearched);
    cv::Rect at(cvRound(pos.x), cvRound(pos.y), img.cols, img.rows);
    if (quality == kBad && m_havePrev && img.size() == cv::Size(m_width, m_height)) ++m_sincePlaced;
    if (quality != kBad) {
        // The step of one frame: a stream that moved on while frames were not placed moved as many steps.
        m_stepBefore = m_haveStep ? m_lastStep : cv::Point2d();
        m_haveStep = m_havePrev;
        m_lastStep = m_havePrev ? (pos - m_prevPos) / (m_sincePlaced + 1) : cv::Point2d();
        m_sincePlaced = 0;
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
        // Prepared for registration when it is first registered against, once.
        m_prev = prepared.grey.empty() ? Prepared{} : prepared;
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

// The place among those found that is better than every other: the best score, and no place elsewhere
// scored within kRivalMargin of it. -1 when none is: the frame fits alike at places a repeat of the scene
// apart (each seen by another frame of the mosaic), which is kept as one revealed.
double Stitcher::onlyPlace(const std::vector<Found>& found, cv::Point2d* pos) {
    const auto best = std::max_element(found.begin(), found.end(),
                                       [](const Found& a, const Found& b) { return a.score < b.score; });
    if (best == found.end()) return -1;
    Shift rivals;
    for (const Found& f : found)
        if (cv::norm(f.pos - best->pos) > kSamePlace && f.score > best->score - kRivalMargin) {
            rivals.alike = true;
            rivals.rivals.push_back({f.pos - best->pos, f.score, m_width * m_height / kSampleArea});
        }
    if (revealed(rivals)) return -1;
    *pos = best->pos;
    return best->score;
}

bool Stitcher::revealed(const Shift& s) {
    if (!s.alike) return false;
    for (const Shift::Rival& r : s.rivals)
        for (const Shift::Rival& step : {r, Shift::Rival{-r.step, r.fit, r.samples}}) {
            const auto same = std::find_if(m_repeats.begin(), m_repeats.end(), [&](const Shift::Rival& k) {
                return cv::norm(k.step - step.step) <= kSamePlace;
            });
            if (same != m_repeats.end()) {
                // The repeat as it fitted best: a rival that fits well anywhere fits as well elsewhere.
                if (step.fit > same->fit) *same = step;
            } else if (m_repeats.size() < kRepeatsKept) {
                m_repeats.push_back(step);
            }
        }
    return true;
}

double Stitcher::registerOnMosaic(const Prepared& cur, cv::Point2d* pos, bool* unsearched) {
    const cv::Mat& grey = cur.grey;
    // The last placed frame first. A stream keeps its track where its content repeats: its next place is
    // predicted from its last step (as many steps as frames came since), good to that step and the change
    // from the step before (a stream may stop or turn).
    Track track;
    const double frames = m_sincePlaced + 1;
    track.predicted = m_lastStep * frames;
    track.error = (cv::norm(m_lastStep) + cv::norm(m_lastStep - m_stepBefore)) * frames + 1;
    if (m_prev.grey.empty()) m_prev = prepare(m_prevGrey, m_precision);
    const Shift last = registerFrames(m_prev, cur, m_haveStep ? &track : nullptr, &m_repeats);
    m_offTrack = last.offTrack;
    // Places that fit alike against any frame of the mosaic place the frame nowhere: a frame registered
    // against elsewhere may show only one of them (its true place overlapping it too little, or not at all).
    // The repeats they revealed would refuse any place found elsewhere that they lead from to a place not
    // compared; the frame is not searched for further.
    if (revealed(last)) return -1;
    std::vector<Found> found;
    bool askAll = false; // the whole mosaic is searched too, whatever the places around find
    if (last.score >= m_minScore) {
        const double reach = std::min(track.error, kPairReach * std::min(grey.cols, grey.rows));
        // A stream that turned (its last step differs from the one before by more than that reach and
        // than the step itself: a turn or a reversal, not a start from rest or a change of speed along its
        // way) has no track that holds a place by itself: the place it predicts is good only to a part of
        // a frame, where a repeat longer than the frame may put a rival that only another frame shows.
        const double turn = cv::norm(m_lastStep - m_stepBefore);
        const bool steady = turn <= std::max(reach / frames, cv::norm(m_lastStep));
        // Stop registers against the last placed frame only (see stop()): its place is taken as it is.
        if ((m_haveStep && steady && cv::norm(last.offset - track.predicted) <= reach) || m_stopping) {
            *pos = m_prevPos + last.offset;
            return last.score;
        }
        found.push_back({m_prevPos + last.offset, last.score});
        askAll = true;
    }
    // Once stopping, a frame is searched for no further: it is counted as not placed and not searched.
    const auto cut = [&] {
        *unsearched = m_stopping && !m_abandon;
        return m_abandon || m_stopping;
    };
    if (cut()) return -1;
    // The mosaic around the last place: where the frames placed nearest to it lie (the later on a tie),
    // as the canvas shows them now (later frames over earlier ones). Places within a quarter of a frame of
    // one already taken (a live stream places many frames close together) add nothing. Every one is
    // registered against, and the place is taken only when no other scores nearly as well elsewhere.
    const cv::Rect lastAt(cvRound(m_prevPos.x), cvRound(m_prevPos.y), grey.cols, grey.rows);
    std::vector<std::pair<double, int>> order; // distance, and the place's index negated
    for (int i = static_cast<int>(m_tiles.size()) - 1; i >= 0; --i)
        if (m_tiles[i].size() == grey.size()) order.emplace_back(cv::norm(m_tiles[i].tl() - lastAt.tl()), -i);
    std::sort(order.begin(), order.end());
    const auto apart = [&](const cv::Rect& x, const cv::Rect& y) {
        return std::abs(x.x - y.x) * 4 >= grey.cols || std::abs(x.y - y.y) * 4 >= grey.rows;
    };
    std::vector<cv::Rect> around;
    // The places registered against: the last placed frame is the last one drawn, so the canvas shows
    // it whole at its place.
    std::vector<std::size_t> tried{m_tiles.size() - 1};
    for (const auto& o : order) {
        if (static_cast<int>(around.size()) >= kMosaicPlaces - 1) break;
        const cv::Rect& r = m_tiles[-o.second];
        if (apart(r, lastAt) &&
            std::all_of(around.begin(), around.end(), [&](const cv::Rect& t) { return apart(r, t); })) {
            around.push_back(r);
            tried.push_back(static_cast<std::size_t>(-o.second));
        }
    }
    for (const cv::Rect& r : around) {
        if (cut()) return -1;
        const Shift s = registerFrames(prepare(windowGrey(r), m_precision), cur, nullptr, &m_repeats);
        if (revealed(s)) return -1;
        if (s.score >= m_minScore) found.push_back({cv::Point2d(r.tl()) + s.offset, s.score});
    }
    if (!found.empty() && !askAll) return onlyPlace(found, pos);
    if (cut()) return -1;
    return searchMosaic(cur, tried, std::move(found), pos, unsearched);
}

const cv::Mat& Stitcher::windowGrey(const cv::Rect& r) {
    std::lock_guard<std::mutex> lock(m_canvasLock);
    cv::cvtColor(m_canvas(r), m_window8, cv::COLOR_BGR2GRAY);
    m_window8.convertTo(m_windowGrey, CV_32F);
    return m_windowGrey;
}

void Stitcher::updateCoarse() {
    if (m_coarseStep == 0) m_coarseStep = std::max(1, std::min(m_width, m_height) / kCoarseSide);
    const int f = m_coarseStep;
    for (; m_coarseDrawn < m_tiles.size(); ++m_coarseDrawn) {
        const cv::Rect& r = m_tiles[m_coarseDrawn];
        // The coarse pixels whose squares the place covers whole.
        const cv::Point a = r.tl() - m_coarseOrigin, b = r.br() - m_coarseOrigin;
        cv::Rect cells(ceilDiv(a.x, f), ceilDiv(a.y, f), 0, 0);
        cells.width = floorDiv(b.x, f) - cells.x;
        cells.height = floorDiv(b.y, f) - cells.y;
        if (cells.width <= 0 || cells.height <= 0) continue;
        const cv::Rect have(0, 0, m_coarse.cols, m_coarse.rows);
        if (m_coarse.empty() || (cells & have) != cells) {
            // Grown with room for a few more frames on every side, so that a scan grows it seldom.
            const cv::Rect want = m_coarse.empty() ? cells : (cells | have);
            const cv::Rect grown(want.x - 4 * cells.width, want.y - 4 * cells.height,
                                 want.width + 8 * cells.width, want.height + 8 * cells.height);
            cv::Mat coarse = cv::Mat::zeros(grown.size(), CV_32F),
                    mask = cv::Mat::zeros(grown.size(), CV_32F);
            if (!m_coarse.empty()) {
                m_coarse.copyTo(coarse(have - grown.tl()));
                m_coarseMask.copyTo(mask(have - grown.tl()));
            }
            m_coarse = coarse;
            m_coarseMask = mask;
            m_coarseOrigin += f * grown.tl();
            m_coarseBounds -= grown.tl();
            cells -= grown.tl();
        }
        m_coarseBounds = m_coarseBounds.empty() ? cells : (m_coarseBounds | cells);
        const cv::Rect full(m_coarseOrigin + f * cells.tl(), cells.size() * f);
        // Read without the lock: only this thread writes the canvas.
        cv::Mat small;
        cv::resize(m_canvas(full), small, cells.size(), 0, 0, cv::INTER_AREA);
        toGrey(small).copyTo(m_coarse(cells));
        m_coarseMask(cells).setTo(1);
    }
}

double Stitcher::searchMosaic(const Prepared& cur, std::vector<std::size_t> tried, std::vector<Found> found,
                              cv::Point2d* pos, bool* unsearched) {
    const cv::Mat& grey = cur.grey;
    updateCoarse();
    const int f = m_coarseStep;
    const cv::Size ts(grey.cols / f, grey.rows / f);
    if (m_coarse.empty() || ts.width < 8 || ts.height < 8) return onlyPlace(found, pos);
    cv::Mat tmpl;
    cv::resize(grey(cv::Rect(cv::Point(), ts * f)), tmpl, ts, 0, 0, cv::INTER_AREA);
    tmpl -= cv::mean(tmpl);
    // The region searched (where the mosaic holds placed pixels), padded so that a frame reaching past the
    // mosaic's placed pixels is searched too. The mosaic's grey levels are taken about their mean where
    // placed, so that the correlations keep their precision.
    const cv::Point last(floorDiv(cvRound(m_prevPos.x) - m_coarseOrigin.x, f),
                         floorDiv(cvRound(m_prevPos.y) - m_coarseOrigin.y, f));
    const cv::Rect region = cv::Rect(last.x + ts.width / 2 - kSearchSide / 2,
                                     last.y + ts.height / 2 - kSearchSide / 2, kSearchSide, kSearchSide) &
                            m_coarseBounds;
    if (region.empty()) return onlyPlace(found, pos);
    // The mosaic's side of the correlations: made again only when the mosaic or the region changed since
    // the last frame searched for (frames not placed one after another search the same).
    SearchArea& area = m_searchArea;
    const SearchArea::Key key{m_coarseDrawn, region, m_coarseOrigin, m_coarse.size(), ts};
    if (!area.valid || !(area.key == key)) {
        area.valid = false;
        const cv::Size pad = ts - cv::Size(1, 1);
        cv::Mat image, mask;
        cv::copyMakeBorder(m_coarse(region), image, pad.height, pad.height, pad.width, pad.width,
                           cv::BORDER_CONSTANT, 0);
        cv::copyMakeBorder(m_coarseMask(region), mask, pad.height, pad.height, pad.width, pad.width,
                           cv::BORDER_CONSTANT, 0);
        const double placed = cv::sum(mask)[0];
        if (placed <= 0) return onlyPlace(found, pos);
        image -= cv::sum(image)[0] / placed;
        image = image.mul(mask);
        cv::Mat iI, iII, iM;
        cv::integral(image, iI, iII, CV_64F, CV_64F);
        cv::integral(mask, iM, CV_64F);
        area.sI = boxSums(iI, ts.width, ts.height);
        area.sII = boxSums(iII, ts.width, ts.height);
        area.n = boxSums(iM, ts.width, ts.height);
        // A transform as large as the padded region: a place's sums never wrap round it.
        area.transform = cv::Size(cv::getOptimalDFTSize(image.cols), cv::getOptimalDFTSize(image.rows));
        cv::Mat padded = cv::Mat::zeros(area.transform, CV_32F);
        image.copyTo(padded(cv::Rect(cv::Point(), image.size())));
        cv::dft(padded, area.imageSpectrum, 0, image.rows);
        padded.setTo(0);
        mask.copyTo(padded(cv::Rect(cv::Point(), mask.size())));
        cv::dft(padded, area.maskSpectrum, 0, mask.rows);
        area.key = key;
        area.valid = true;
    }
    // The correlation of the frame with the placed pixels it overlaps at every place: from the sums of
    // the frame over the placed part (mask correlations), of the mosaic under the frame (box sums) and
    // of their products.
    const cv::Size places = area.n.size();
    const auto spectrumOf = [&](const cv::Mat& t) {
        cv::Mat padded = cv::Mat::zeros(area.transform, CV_32F), spectrum;
        t.copyTo(padded(cv::Rect(cv::Point(), t.size())));
        cv::dft(padded, spectrum, 0, t.rows);
        return spectrum;
    };
    const auto correlate = [&](const cv::Mat& mosaic, const cv::Mat& frame) {
        cv::Mat product, sums;
        cv::mulSpectrums(mosaic, frame, product, 0, true);
        cv::idft(product, sums, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, places.height);
        return cv::Mat(sums(cv::Rect(cv::Point(), places)));
    };
    const cv::Mat ft = spectrumOf(tmpl), ftt = spectrumOf(tmpl.mul(tmpl));
    const cv::Mat sIT = correlate(area.imageSpectrum, ft), sMT = correlate(area.maskSpectrum, ft),
                  sMTT = correlate(area.maskSpectrum, ftt);
    const cv::Mat &sI = area.sI, &sII = area.sII, &n = area.n;
    const double least = static_cast<double>(ts.area()) / kSearchMinShare;
    cv::Mat score(sIT.size(), CV_32F, cv::Scalar(-2));
    for (int y = 0; y < score.rows; ++y) {
        const double *count = n.ptr<double>(y), *si = sI.ptr<double>(y), *sii = sII.ptr<double>(y);
        const float *sit = sIT.ptr<float>(y), *st = sMT.ptr<float>(y), *stt = sMTT.ptr<float>(y);
        float* out = score.ptr<float>(y);
        for (int x = 0; x < score.cols; ++x) {
            const double k = count[x];
            if (k < least) continue;
            const double vi = sii[x] - si[x] * si[x] / k, vt = stt[x] - st[x] * st[x] / k;
            if (vi <= 1e-2 * k || vt <= 1e-2 * k) continue;
            out[x] = static_cast<float>((sit[x] - si[x] * st[x] / k) / std::sqrt(vi * vt));
        }
    }
    // The best places, each registered against the placed frame it overlaps most (the later on a tie), as
    // the canvas shows it now; the place is taken only when no other scores nearly as well elsewhere,
    // among those too that the paths before found. A frame already registered against (by the paths
    // before) is not again.
    for (int k = 0; k < kSearchPeaks; ++k) {
        double best;
        cv::Point at;
        cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
        if (best <= 0) break;
        score(cv::Rect(at - cv::Point(ts.width / 2, ts.height / 2), ts) &
              cv::Rect(0, 0, score.cols, score.rows))
            .setTo(-2);
        const cv::Point p = m_coarseOrigin + f * (region.tl() - cv::Point(ts - cv::Size(1, 1)) + at);
        const cv::Rect frame(p, grey.size());
        std::size_t tile = m_tiles.size();
        int most = 0;
        for (std::size_t i = m_tiles.size(); i-- > 0;)
            if (m_tiles[i].size() == grey.size() && (m_tiles[i] & frame).area() > most) {
                most = (m_tiles[i] & frame).area();
                tile = i;
            }
        if (tile == m_tiles.size() || std::find(tried.begin(), tried.end(), tile) != tried.end()) continue;
        if (m_abandon || m_stopping) {
            *unsearched = m_stopping && !m_abandon;
            return -1;
        }
        tried.push_back(tile);
        const cv::Rect r = m_tiles[tile];
        const Shift s = registerFrames(prepare(windowGrey(r), m_precision), cur, nullptr, &m_repeats);
        if (revealed(s)) return -1;
        if (s.score >= m_minScore) found.push_back({cv::Point2d(r.tl()) + s.offset, s.score});
    }
    return onlyPlace(found, pos);
}

bool Stitcher::readData(void* dst, int dstW, int dstH, int x, int y, int w, int h) {
    if (!dst || dstW <= 0 || dstH <= 0 || w <= 0 || h <= 0) return false;
    cv::Mat out(dstH, dstW, CV_8UC3, dst, paddedStride(dstW));
    out.setTo(cv::Scalar::all(0));
    const double sx = static_cast<double>(dstW) / w, sy = static_cast<double>(dstH) / h;
    const cv::Rect want(x, y, w, h);
    // The part of the destination that the canvas covers. Under the lock, only what is shown is copied,
    // at no more than twice the shown size a side: a view of a large mosaic costs what the view shows,
    // and the worker's placing waits at most for that copy. The shrink to the shown size runs after.
    cv::Mat part;
    cv::Rect to;
    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        const cv::Rect inside = want & cv::Rect(0, 0, m_canvas.cols, m_canvas.rows);
        if (inside.empty()) return true;
        const int x0 = cvRound((inside.x - x) * sx), x1 = cvRound((inside.br().x - x) * sx);
        const int y0 = cvRound((inside.y - y) * sy), y1 = cvRound((inside.br().y - y) * sy);
        to = cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, dstW, dstH);
        if (to.empty()) return true;
        const cv::Mat from = m_canvas(inside);
        if (from.size() == to.size()) {
            from.copyTo(out(to));
            return true;
        }
        const cv::Size most(2 * to.width, 2 * to.height);
        if (from.cols <= most.width && from.rows <= most.height)
            from.copyTo(part);
        else
            cv::resize(from, part,
                       cv::Size(std::min(from.cols, most.width), std::min(from.rows, most.height)), 0, 0,
                       cv::INTER_NEAREST);
    }
    cv::resize(part, out(to), to.size(), 0, 0, to.width < part.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}

namespace {

// The fields of the frames not placed. A frame not placed shows the field of the one not placed before it
// when it registers against that one (on the track of the steps between them, so that a stream moving
// over content that repeats is followed) or, where nothing registers (a bare or repeating view held still),
// when the two differ by nothing but noise; and when it still shares at least kFieldShare of the field's
// first frame (a stream drifting over a field stays in it, a scan's next field, a step of a third of a frame
// or more, is another). A frame of another size than the one before it shows another field. Over content
// that repeats with a period shorter than the frame, a frame a whole number of repeats from the one before
// it (give or take a quarter of one) looks as that one does and counts with it.
constexpr double kFieldShare = 2.0 / 3;
// Two frames differ by nothing but noise when their difference, with the shading taken out over boxes of
// kStillShade pixels (the light may change), holds at most kStillNoise grey levels (root mean square; a
// camera's noise twice over) and has no shape: from one pixel to the one kStillLag pixels along it changes
// as unrelated noise does (twice its mean square; at least kStillShape of that), far enough for the noise of
// a demosaiced frame to be independent. Content that moved or changed changes less over so short a way.
// Frames that agree to the last bit (a mean square under a quantum's) are alike whatever the shape.
constexpr int kStillShade = 31;
constexpr double kStillNoise = 8.0;
constexpr int kStillLag = 3;
constexpr double kStillShape = 0.75;
constexpr double kStillQuantum = 1.0 / 36;

bool differByNoise(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d = a - b, shade;
    cv::blur(d, shade, cv::Size(kStillShade, kStillShade), cv::Point(-1, -1), cv::BORDER_REFLECT);
    d -= shade;
    const double square = cv::mean(d.mul(d))[0];
    if (square <= kStillQuantum) return true;
    if (square > kStillNoise * kStillNoise || d.cols <= kStillLag || d.rows <= kStillLag) return false;
    const cv::Mat across = d.colRange(kStillLag, d.cols) - d.colRange(0, d.cols - kStillLag);
    const cv::Mat down = d.rowRange(kStillLag, d.rows) - d.rowRange(0, d.rows - kStillLag);
    const double lagged = (cv::mean(across.mul(across))[0] + cv::mean(down.mul(down))[0]) / 2;
    return lagged >= kStillShape * 2 * square;
}

} // namespace

void Stitcher::countFrame(bool placed, const cv::Mat& grey, const Prepared& cur, bool unsearched) {
    if (placed) {
        ++m_placedCount;
        m_inUnplacedRun = m_runUnsearched = false;
        m_fieldLast = Prepared{};
        return;
    }
    // Its own copy: the grey buffer is the next frame's.
    Prepared own = cur.grey.empty() ? prepare(grey, m_precision) : cur;
    const bool sharedSmall = own.small.data == own.grey.data;
    own.grey = own.grey.clone();
    if (sharedSmall) own.small = own.grey;
    bool same = false;
    cv::Point2d step, at; // from the frame before, and from the field's first frame
    if (m_inUnplacedRun && m_fieldLast.grey.size() == own.grey.size()) {
        const Track track{m_fieldStep, cv::norm(m_fieldStep) + 1};
        const Shift s = registerFrames(m_fieldLast, own, &track);
        if (s.score >= m_minScore) {
            step = s.offset;
            same = true;
        } else {
            same = differByNoise(m_fieldLast.grey, own.grey);
        }
        at = m_fieldAt + step;
        const double w = own.grey.cols, h = own.grey.rows;
        const double shared = std::max(0.0, w - std::abs(at.x)) * std::max(0.0, h - std::abs(at.y));
        if (same && shared < kFieldShare * w * h) {
            // Moved on to the next field: the stream's step holds on.
            same = false;
            at = cv::Point2d();
        }
    }
    // A stream keeps its step from one field to the next.
    m_fieldAt = at;
    m_fieldStep = step;
    if (!same) {
        ++m_unplacedCount;
        m_runUnsearched = false;
    }
    // A field counts once among those Stop left unsearched, at its first such frame.
    if (unsearched && !m_runUnsearched) {
        ++m_unsearched;
        m_runUnsearched = true;
    }
    m_fieldLast = std::move(own);
    m_inUnplacedRun = true;
}

void Stitcher::counts(int* placed, int* unplaced, int* unsearched) const {
    if (placed) *placed = m_placedCount;
    if (unplaced) *unplaced = m_unplacedCount;
    if (unsearched) *unsearched = m_unsearched;
}

cv::Rect Stitcher::cropRect() {
    std::lock_guard<std::mutex> lock(m_canvasLock);
    return m_placed;
}

} // namespace pictal
