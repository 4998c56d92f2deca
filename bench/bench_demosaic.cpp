// The PPG, VNG and AHD demosaics, single thread, beside LibRaw's algorithm of the same name on the same
// mosaic (suffix "_libraw") and OpenCV's VNG (suffix "_opencv"), on a 5472 x 3648 and a 1920 x 1080
// frame, and each of ours also in its plain x86-64 build (suffix "_plain"), whose output the vector
// build must match bit for bit. Each of ours (8 and 16 bit) is also paired with LibRaw's in one loop,
// turn about, for the ratio on a busy machine (suffix "_vs_libraw", once per vector level of ours). Before
// anything is timed, each of ours and each counterpart demosaics a synthetic ground truth (smooth colours
// with sharp edges, mosaicked) and must reach a minimum PSNR against it, then two natural-like scenes
// (shading, soft and hard edges, fine texture; and a dead-leaves picture with 1/f texture, whose statistics
// are those of photographs); the PSNR and the mean colour error (CIEDE2000) are printed, ours beside
// LibRaw's. No photographs are in the repository: --photos=DIR adds every binary PPM picture (*.ppm, 8 or 16
// bits) of DIR, each mosaicked as it is (8-bit samples scaled to 16 bits), a line per photograph and the mean
// over them. Debian ships colour photographs (PNG and JPEG, for any converter to PPM) in
// /usr/share/doc/opencv-doc/examples/data (package opencv-doc) and
// /usr/lib/python3/dist-packages/skimage/data (package python3-skimage).
#include "benchcheck.h"
#include "opencvpath.h"
#include "pixel/demosaic.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zecam;

// LibRaw's OpenMP runtime (libgomp, which libraw links): its thread count is read from the environment
// when the runtime loads, before main, so it is set through the runtime's own call.
extern "C" void omp_set_num_threads(int);

namespace {

// RGGB everywhere: the pipeline's order 1, LibRaw's filter word 0x94949494, OpenCV's BayerBG (OpenCV
// names the pattern by the second row's first two samples).
constexpr BayerOrderId kOrder = BayerOrderId::RGGB;
constexpr unsigned kLibRawFilters = 0x94949494u;

// The ground truth: 16-bit RGB, row-major, three samples per pixel.
std::vector<uint16_t> GroundTruth(int w, int h) {
    std::vector<uint16_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double c[3] = {0.5 + 0.35 * std::sin(x / 97.0 + y / 211.0), 0.5 + 0.35 * std::cos(y / 73.0),
                           0.5 + 0.35 * std::sin((x + y) / 151.0)};
            // Sharp edges: a disc, a bar and a diagonal half plane of other colours.
            const double dx = x - 0.4 * w, dy = y - 0.5 * h;
            if (dx * dx + dy * dy < 0.04 * h * h) c[0] = 0.9, c[1] = 0.2, c[2] = 0.1;
            if (x > 0.7 * w && x < 0.75 * w) c[0] = 0.1, c[1] = 0.3, c[2] = 0.85;
            if (x + 2 * y < 0.3 * w) c[1] *= 0.3;
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * w + x) * 3 + k] = uint16_t(c[k] * 65535.0);
        }
    return rgb;
}

// A natural-like picture: soft shading, blurred and sharp edges of several orientations, and fine
// texture (a sum of sines at periods of 3 to 11 pixels, like foliage or fabric) over part of the frame,
// 16-bit RGB as the ground truth.
std::vector<uint16_t> NaturalScene(int w, int h) {
    std::vector<uint16_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            double c[3] = {0.35 + 0.3 * u + 0.1 * std::sin(7 * v), 0.4 + 0.2 * std::cos(5 * u + 3 * v),
                           0.3 + 0.35 * v};
            // A soft-edged ball, a hard-edged slanted board and a thin dark wire.
            const double dx = x - 0.3 * w, dy = y - 0.4 * h, r = std::sqrt(dx * dx + dy * dy) / (0.18 * h);
            const double ball = std::min(1.0, std::max(0.0, (1.0 - r) * 8));
            const double ballC[3] = {0.8 - 0.3 * dy / h, 0.55, 0.2};
            for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - ball) + ballC[k] * ball;
            if (y > 0.55 * h && x > 0.5 * w + 0.3 * (y - 0.55 * h)) c[0] *= 0.4, c[1] *= 0.8, c[2] = 0.75;
            if (std::abs(y - 0.2 * h - 0.35 * x) < 1.5) c[0] = c[1] = c[2] = 0.08;
            // Texture on the right third: its strength and orientation vary over the frame.
            if (x > 0.66 * w) {
                const double t = 0.08 * std::sin(2 * M_PI * x / 3.1 + y / 9.0) +
                                 0.07 * std::sin(2 * M_PI * (x * 0.6 + y * 0.8) / 5.3) +
                                 0.06 * std::sin(2 * M_PI * y / 11.0 + std::sin(x / 17.0));
                c[0] += t, c[1] += 0.8 * t, c[2] += 0.6 * t;
            }
            for (int k = 0; k < 3; ++k)
                rgb[(size_t(y) * w + x) * 3 + k] = uint16_t(std::min(1.0, std::max(0.0, c[k])) * 65535.0);
        }
    return rgb;
}

// A picture with the statistics of photographs, after the dead-leaves model: overlapping discs of random
// colours (channels correlated, as in photographs) whose radii follow a power law from 3 to 300 pixels, so
// that edges of every orientation and curvature at every scale occur; each disc shaded by a gradient and
// textured by noise with a 1/f amplitude spectrum (octaves of smooth random fields, each amplitude in
// proportion to its period); edges one pixel soft, as optics leave them.
std::vector<uint16_t> DeadLeaves(int w, int h) {
    std::vector<double> rgb(size_t(w) * h * 3, 0.5);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto uniform = [&] { // xorshift64*, in [0, 1)
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        return double((state * 0x2545F4914F6CDD1Dull) >> 11) / double(1ull << 53);
    };
    // The 1/f noise field: octaves of periods 2 .. 256 pixels, each a bilinear interpolation of a random
    // grid, amplitude in proportion to the period (normalised to about +-1 overall).
    std::vector<double> noise(size_t(w) * h, 0.0);
    double total = 0;
    for (int period = 2; period <= 256; period *= 2) {
        const int gw = w / period + 2, gh = h / period + 2;
        std::vector<double> grid(size_t(gw) * gh);
        for (auto& g : grid) g = 2 * uniform() - 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double fx = double(x) / period, fy = double(y) / period;
                const int ix = int(fx), iy = int(fy);
                const double ax = fx - ix, ay = fy - iy;
                auto at = [&](int i, int j) { return grid[size_t(j) * gw + i]; };
                noise[size_t(y) * w + x] +=
                    period * ((1 - ay) * ((1 - ax) * at(ix, iy) + ax * at(ix + 1, iy)) +
                              ay * ((1 - ax) * at(ix, iy + 1) + ax * at(ix + 1, iy + 1)));
            }
        total += period;
    }
    for (auto& v : noise) v /= 0.5 * total;
    const int discs = int(double(w) * h / 700);
    for (int i = 0; i < discs; ++i) {
        // Radius from p(r) ~ r^-3 between 3 and 300 (inverse transform of the cumulative law).
        const double rMin = 3, rMax = 300, u = uniform();
        const double r = 1 / std::sqrt(1 / (rMin * rMin) - u * (1 / (rMin * rMin) - 1 / (rMax * rMax)));
        const double cx = uniform() * w, cy = uniform() * h;
        const double lum = 0.1 + 0.8 * uniform(), sat = 0.5 * uniform();
        double colour[3];
        for (double& c : colour) c = lum * (1 - sat + 2 * sat * uniform());
        const double gx = (uniform() - 0.5) / r, gy = (uniform() - 0.5) / r, texture = 0.15 * uniform();
        const int x0 = std::max(0, int(cx - r - 1)), x1 = std::min(w - 1, int(cx + r + 1));
        const int y0 = std::max(0, int(cy - r - 1)), y1 = std::min(h - 1, int(cy + r + 1));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                const double cover = std::min(1.0, std::max(0.0, r - d + 0.5));
                if (cover <= 0) continue;
                const double shade =
                    1 + 0.3 * (gx * (x - cx) + gy * (y - cy)) + texture * noise[size_t(y) * w + x];
                double* p = &rgb[(size_t(y) * w + x) * 3];
                for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - cover) + colour[k] * shade * cover;
            }
    }
    std::vector<uint16_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) out[i] = uint16_t(std::min(1.0, std::max(0.0, rgb[i])) * 65535.0);
    return out;
}

// CIELAB of an sRGB-encoded colour (each channel 0..1), D65 white.
void Lab(const double rgb[3], double lab[3]) {
    double lin[3];
    for (int k = 0; k < 3; ++k)
        lin[k] = rgb[k] <= 0.04045 ? rgb[k] / 12.92 : std::pow((rgb[k] + 0.055) / 1.055, 2.4);
    const double X = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
    const double Y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
    const double Z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    lab[0] = 116 * f(Y) - 16;
    lab[1] = 500 * (f(X) - f(Y));
    lab[2] = 200 * (f(Y) - f(Z));
}

// The CIEDE2000 colour difference of two CIELAB colours.
double DeltaE2000(const double a[3], const double b[3]) {
    const double pi = M_PI, deg = pi / 180;
    const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]), cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * a[1], a2 = (1 + g) * b[1];
    const double C1 = std::hypot(a1, a[2]), C2 = std::hypot(a2, b[2]);
    auto hue = [&](double x, double y) {
        if (x == 0 && y == 0) return 0.0;
        const double t = std::atan2(y, x);
        return t < 0 ? t + 2 * pi : t;
    };
    const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
    const double dL = b[0] - a[0], dC = C2 - C1;
    double dh = 0;
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > pi) dh -= 2 * pi;
        if (dh < -pi) dh += 2 * pi;
    }
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(dh / 2);
    const double Lm = (a[0] + b[0]) / 2, Cm = (C1 + C2) / 2;
    double hm = h1 + h2;
    if (C1 * C2 != 0) {
        if (std::abs(h1 - h2) > pi) hm += hm < 2 * pi ? 2 * pi : -2 * pi;
        hm /= 2;
    }
    const double T = 1 - 0.17 * std::cos(hm - 30 * deg) + 0.24 * std::cos(2 * hm) +
                     0.32 * std::cos(3 * hm + 6 * deg) - 0.20 * std::cos(4 * hm - 63 * deg);
    const double sl = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
    const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * T;
    const double rt = -2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))) *
                      std::sin(60 * deg * std::exp(-std::pow((hm / deg - 275) / 25, 2)));
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dC / sc) * (dH / sh));
}

int ColourAt(int x, int y) {
    return BayerSiteColour(kOrder, unsigned(y & 1), unsigned(x & 1));
}

std::vector<uint16_t> Mosaic(const std::vector<uint16_t>& rgb, int w, int h) {
    std::vector<uint16_t> m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[size_t(y) * w + x] = rgb[(size_t(y) * w + x) * 3 + ColourAt(x, y)];
    return m;
}

template <typename T>
std::vector<T> Narrow(const std::vector<uint16_t>& v) {
    std::vector<T> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = T(sizeof(T) == 1 ? v[i] >> 8 : v[i]);
    return out;
}

// PSNR over the pixels at least 8 from the edges; image(x, y, c) gives red, green, blue.
template <typename Image>
double Psnr(const std::vector<uint16_t>& truth, int w, int h, double maxV, Image image) {
    double se = 0;
    size_t n = 0;
    const double scale = maxV / 65535.0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(image(x, y, c)) - truth[(size_t(y) * w + x) * 3 + c] * scale;
                se += d * d;
                ++n;
            }
    return 10 * std::log10(maxV * maxV / (se / double(n)));
}

// The mean CIEDE2000 difference over every other pixel of every other row at least 8 from the edges (the
// samples taken as sRGB-encoded).
template <typename Image>
double MeanDeltaE(const std::vector<uint16_t>& truth, int w, int h, double maxV, Image image) {
    double sum = 0;
    size_t n = 0;
    for (int y = 8; y < h - 8; y += 2)
        for (int x = 8; x < w - 8; x += 2) {
            double t[3], g[3], lt[3], lg[3];
            for (int c = 0; c < 3; ++c) {
                t[c] = truth[(size_t(y) * w + x) * 3 + c] / 65535.0;
                g[c] = std::min(1.0, std::max(0.0, double(image(x, y, c)) / maxV));
            }
            Lab(t, lt);
            Lab(g, lg);
            sum += DeltaE2000(lt, lg);
            ++n;
        }
    return sum / double(n);
}

template <typename P>
struct Ours {
    std::unique_ptr<P> pl = std::make_unique<P>();
    std::vector<typename P::Sample> out;
    int w, h;
    Ours(int width, int height) : w(width), h(height) {
        pl->Bits = uint8_t(8 * sizeof(typename P::Sample));
        pl->Width = w;
        pl->Height = h;
        pl->BytesPerPixel = 3;
        pl->UpsizeDown = 1;
        PL_SetByteOrder(pl.get(), false); // red first
        out.resize(PaddedRowBytes(size_t(w), 3, 8 * sizeof(typename P::Sample)) / sizeof(typename P::Sample) *
                   h);
    }
    void run(unsigned algorithm, typename P::Sample* in) {
        if constexpr (sizeof(typename P::Sample) == 1)
            Demosaic8(pl.get(), 0, kOrder, pl->ChannelTable, algorithm, w, h, in, out.data());
        else
            Demosaic16(pl.get(), 0, kOrder, pl->ChannelTable, algorithm, w, h, in, out.data());
    }
    double at(int x, int y, int c) const {
        const size_t stride = PaddedRowBytes(size_t(w), 3, 8 * sizeof(typename P::Sample)) / sizeof(out[0]);
        return out[size_t(y) * stride + size_t(x) * 3 + c];
    }
};

// LibRaw's interpolations are members it does not publish; a subclass reaches them on a mosaic set up
// by hand as LibRaw holds one after unpacking: one 4-sample pixel per site, the site's colour filled.
class RawDemosaic : public LibRaw {
public:
    RawDemosaic(int w, int h) : LibRaw(LIBRAW_OPIONS_NO_DATAERR_CALLBACK), w_(w), h_(h) {
        imgdata.sizes.width = imgdata.sizes.iwidth = imgdata.sizes.raw_width = ushort(w);
        imgdata.sizes.height = imgdata.sizes.iheight = imgdata.sizes.raw_height = ushort(h);
        imgdata.idata.filters = kLibRawFilters;
        imgdata.idata.colors = 3;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) imgdata.color.rgb_cam[i][j] = i == j ? 1.0f : 0.0f;
        image_.resize(size_t(w) * h);
    }
    ~RawDemosaic() override { imgdata.image = nullptr; }
    void load(const std::vector<uint16_t>& mosaic) {
        std::memset(image_.data(), 0, image_.size() * sizeof(image_[0]));
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                image_[size_t(y) * w_ + x][ColourAt(x, y)] = mosaic[size_t(y) * w_ + x];
        imgdata.image = reinterpret_cast<ushort(*)[4]>(image_.data());
    }
    void run(unsigned algorithm) {
        switch (algorithm) {
        case kDemosaicVNG:
            vng_interpolate();
            break;
        case kDemosaicPPG:
            ppg_interpolate();
            break;
        case kDemosaicAHD:
            ahd_interpolate();
            break;
        default:
            lin_interpolate();
            break;
        }
    }
    double at(int x, int y, int c) const { return image_[size_t(y) * w_ + x][c]; }

private:
    struct Pixel {
        ushort s[4];
        ushort& operator[](int i) { return s[i]; }
        ushort operator[](int i) const { return s[i]; }
    };
    int w_, h_;
    std::vector<Pixel> image_;
};

const char* Name(unsigned algorithm) {
    return algorithm == kDemosaicVNG ? "VNG" : algorithm == kDemosaicPPG ? "PPG" : "AHD";
}

// The quality check of every demosaic the benchmarks time; exits with an error below the bar.
// The PSNR of every demosaic on the synthetic target (each must reach the bar) or on the natural-like
// scenes and photographs (printed only: their texture sits near the sampling limit, where bilinear falls
// short of any bar that would still catch a broken algorithm on the target).
enum class Scene { kTarget, kNatural, kDeadLeaves };

// One demosaic's figures on one picture.
struct Quality {
    double p16 = 0, p8 = 0, pr = 0, e16 = 0, er = 0;
};

constexpr unsigned kQualityAlgorithms[] = {kDemosaicBilinear, kDemosaicPPG, kDemosaicVNG, kDemosaicAHD};

const char* QualityName(unsigned a) {
    return a == kDemosaicBilinear ? "Bilinear" : Name(a);
}

// Ours (16 and 8 bit) and LibRaw's of each algorithm on truth, mosaicked.
std::vector<Quality> Measure(const std::vector<uint16_t>& truth, int w, int h) {
    const auto mosaic16 = Mosaic(truth, w, h);
    auto mosaic8 = Narrow<uint8_t>(mosaic16);
    auto in16 = mosaic16;
    std::vector<Quality> q;
    for (unsigned a : kQualityAlgorithms) {
        Ours<PipeLine16> o16(w, h);
        o16.run(a, in16.data());
        Ours<PipeLine8> o8(w, h);
        o8.run(a, mosaic8.data());
        RawDemosaic raw(w, h);
        raw.load(mosaic16);
        raw.run(a);
        Quality r;
        r.p16 = Psnr(truth, w, h, 65535, [&](int x, int y, int c) { return o16.at(x, y, c); });
        r.p8 = Psnr(truth, w, h, 255, [&](int x, int y, int c) { return o8.at(x, y, c); });
        r.pr = Psnr(truth, w, h, 65535, [&](int x, int y, int c) { return raw.at(x, y, c); });
        r.e16 = MeanDeltaE(truth, w, h, 65535, [&](int x, int y, int c) { return o16.at(x, y, c); });
        r.er = MeanDeltaE(truth, w, h, 65535, [&](int x, int y, int c) { return raw.at(x, y, c); });
        q.push_back(r);
    }
    return q;
}

void PrintQuality(const char* name, const Quality& r) {
    std::printf("  %-8s ours 16-bit %.2f dB (dE %.3f), 8-bit %.2f dB; LibRaw %.2f dB (dE %.3f); "
                "ours - LibRaw %+.2f dB\n",
                name, r.p16, r.e16, r.p8, r.pr, r.er, r.p16 - r.pr);
}

bool CheckQualityOn(Scene scene, int w, int h) {
    const bool natural = scene != Scene::kTarget;
    const auto truth = scene == Scene::kTarget    ? GroundTruth(w, h)
                       : scene == Scene::kNatural ? NaturalScene(w, h)
                                                  : DeadLeaves(w, h);
    bool ok = true;
    auto bar = [&](const char* what, double psnr) {
        // Bilinear on the target reaches about 30 dB; every one of these is expected well above 25.
        if (psnr < 25 && !natural) {
            std::fprintf(stderr, "%s: PSNR %.2f dB is below 25 dB\n", what, psnr);
            ok = false;
        }
    };
    std::printf("PSNR and mean colour error (CIEDE2000) against the %s (%d x %d, interior):\n",
                scene == Scene::kTarget    ? "synthetic target"
                : scene == Scene::kNatural ? "natural-like scene"
                                           : "dead-leaves scene with 1/f texture",
                w, h);
    const auto q = Measure(truth, w, h);
    for (size_t i = 0; i < q.size(); ++i) {
        const char* name = QualityName(kQualityAlgorithms[i]);
        PrintQuality(name, q[i]);
        bar(name, q[i].p16);
        bar(name, q[i].p8);
        bar(name, q[i].pr);
    }
    {
        auto mosaic8 = Narrow<uint8_t>(Mosaic(truth, w, h));
        cv::Mat src(h, w, CV_8UC1, mosaic8.data()), dst;
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR_VNG);
        const double p =
            Psnr(truth, w, h, 255, [&](int x, int y, int c) { return dst.at<cv::Vec3b>(y, x)[2 - c]; });
        std::printf("  VNG      OpenCV 8-bit %.2f dB\n", p);
        bar("VNG_opencv", p);
    }
    return ok;
}

// A binary PPM picture (P6, maximum 255 or 65535) as 16-bit RGB; false when it is not one.
bool ReadPpm(const std::string& path, std::vector<uint16_t>& rgb, int& w, int& h) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    int maxV = 0;
    // The header: "P6", width, height, maximum, then one white-space character; comments start with '#'.
    auto number = [&](int& v) {
        int c = std::fgetc(f.get());
        while (c == '#' || std::isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(f.get());
            c = std::fgetc(f.get());
        }
        v = 0;
        if (!std::isdigit(c)) return false;
        for (; std::isdigit(c); c = std::fgetc(f.get())) {
            v = v * 10 + (c - '0');
            if (v > 1 << 20) return false;
        }
        return std::isspace(c) != 0;
    };
    if (std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '6' || !number(w) || !number(h) ||
        !number(maxV) || (maxV != 255 && maxV != 65535) || w < 1 || h < 1)
        return false;
    const size_t n = size_t(w) * h * 3, bytes = maxV == 255 ? 1 : 2;
    std::vector<uint8_t> data(n * bytes);
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) return false;
    rgb.resize(n);
    for (size_t i = 0; i < n; ++i)
        rgb[i] = bytes == 1 ? uint16_t(data[i] * 257) : uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
    return true;
}

// The photographs of dir (sorted by name): a line per photograph and algorithm, then the means over them
// (PSNR and colour error averaged as figures, the usual way of reporting a set of pictures).
void CheckPhotos(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::vector<Quality> sum(std::size(kQualityAlgorithms));
    int count = 0;
    for (const auto& f : files) {
        std::vector<uint16_t> whole;
        int pw = 0, ph = 0;
        // Pictures too small to leave an interior worth measuring are passed over.
        if (!ReadPpm(f, whole, pw, ph) || pw < 64 || ph < 64) {
            std::fprintf(stderr, "%s: not read (a binary PPM of at least 64 x 64 is)\n", f.c_str());
            continue;
        }
        // An even size, as the mosaic's pattern repeats every two pixels.
        const int w = pw & ~1, h = ph & ~1;
        std::vector<uint16_t> truth(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            std::memcpy(&truth[size_t(y) * w * 3], &whole[size_t(y) * pw * 3],
                        size_t(w) * 3 * sizeof(uint16_t));
        const auto q = Measure(truth, w, h);
        std::printf("PSNR and mean colour error (CIEDE2000) against the photograph %s (%d x %d, interior):\n",
                    f.c_str(), w, h);
        for (size_t i = 0; i < q.size(); ++i) {
            PrintQuality(QualityName(kQualityAlgorithms[i]), q[i]);
            sum[i].p16 += q[i].p16, sum[i].p8 += q[i].p8, sum[i].pr += q[i].pr;
            sum[i].e16 += q[i].e16, sum[i].er += q[i].er;
        }
        ++count;
    }
    if (count == 0) {
        std::fprintf(stderr, "--photos=%s: no photograph there\n", dir.c_str());
        std::exit(1);
    }
    std::printf("Mean over the %d photographs of %s:\n", count, dir.c_str());
    for (size_t i = 0; i < sum.size(); ++i) {
        Quality m = sum[i];
        m.p16 /= count, m.p8 /= count, m.pr /= count, m.e16 /= count, m.er /= count;
        PrintQuality(QualityName(kQualityAlgorithms[i]), m);
    }
}

void CheckQuality(const std::vector<std::string>& photoDirs) {
    const int w = 1920, h = 1080;
    bool ok = true;
    for (Scene s : {Scene::kTarget, Scene::kNatural, Scene::kDeadLeaves}) ok = CheckQualityOn(s, w, h) && ok;
    for (const auto& d : photoDirs) CheckPhotos(d);
    std::fflush(stdout);
    if (!ok) std::exit(1);
}

// plain: the plain x86-64 build of the interiors (the vector builds switched off), for the ratio.
template <typename P>
void BM_Ours(benchmark::State& state, unsigned algorithm, bool plain) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto truth = GroundTruth(w, h);
    auto in = Narrow<typename P::Sample>(Mosaic(truth, w, h));
    Ours<P> o(w, h);
    o.run(algorithm, in.data());
    {
        Ours<P> reference(w, h);
        bench::PlainKernels off;
        reference.run(algorithm, in.data());
        bench::ExpectSame(Name(algorithm), o.out, reference.out);
    }
    std::unique_ptr<bench::PlainKernels> off;
    if (plain) off = std::make_unique<bench::PlainKernels>();
    // The work images of the build timed (the plain one keeps whole frames, the vector one a few rows)
    // touched once before timing.
    o.run(algorithm, in.data());
    for (auto _ : state) {
        o.run(algorithm, in.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_LibRaw(benchmark::State& state, unsigned algorithm) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto mosaic = Mosaic(GroundTruth(w, h), w, h);
    RawDemosaic raw(w, h);
    for (auto _ : state) {
        state.PauseTiming();
        raw.load(mosaic); // the interpolation works in place
        state.ResumeTiming();
        raw.run(algorithm);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

// The processor time of this thread, in seconds: on a loaded machine the wall clock also counts the
// time other programs hold the processor.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Ours and LibRaw's algorithm of the same name in turns on the same mosaic, each timed on the thread's
// processor clock, so that a loaded machine weighs on both alike. The time reported is ours; the
// counters give LibRaw's mean time, "x_libraw", the median over the iterations of LibRaw's time over ours
// (the throughput ratio), and "ours_per_libraw", the median of ours over LibRaw's (the time ratio).
template <typename P>
void BM_Paired(benchmark::State& state, unsigned algorithm) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto mosaic = Mosaic(GroundTruth(w, h), w, h);
    auto in = Narrow<typename P::Sample>(mosaic);
    Ours<P> o(w, h);
    o.run(algorithm, in.data()); // work images and output touched once before timing
    RawDemosaic raw(w, h);
    std::vector<double> ratios;
    double rawSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        raw.load(mosaic); // the interpolation works in place
        double ours = 0, theirs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (turn == 0) == oursFirst;
            const double t0 = ThreadSeconds();
            if (mine)
                o.run(algorithm, in.data());
            else
                raw.run(algorithm);
            benchmark::ClobberMemory();
            const double t = ThreadSeconds() - t0;
            (mine ? ours : theirs) = t;
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(ours);
        rawSeconds += theirs;
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    state.counters["libraw_ms"] = 1000 * rawSeconds / double(n);
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters["x_libraw"] = median;
    state.counters["ours_per_libraw"] = 1 / median;
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_OpenCvVng(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    cv::setNumThreads(1);
    auto in = Narrow<uint8_t>(Mosaic(GroundTruth(w, h), w, h));
    cv::Mat src(h, w, CV_8UC1, in.data()), dst(h, w, CV_8UC3);
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR_VNG); // output pages touched before timing
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR_VNG);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void Frames(benchmark::internal::Benchmark* b) {
    b->Args({5472, 3648})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // LibRaw is built with OpenMP: one thread, as ours.
    omp_set_num_threads(1);
    // --photos=DIR (any number of them) is ours; the rest goes to the benchmark library.
    std::vector<std::string> photoDirs;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--photos=", 9) == 0)
            photoDirs.emplace_back(argv[i] + 9);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    CheckQuality(photoDirs);
    for (unsigned a : {kDemosaicPPG, kDemosaicVNG, kDemosaicAHD}) {
        const std::string n = Name(a);
        benchmark::RegisterBenchmark(("BM_Demosaic8_" + n).c_str(), BM_Ours<PipeLine8>, a, false)
            ->Apply(Frames);
        benchmark::RegisterBenchmark(("BM_Demosaic8_" + n + "_plain").c_str(), BM_Ours<PipeLine8>, a, true)
            ->Apply(Frames);
        benchmark::RegisterBenchmark(("BM_Demosaic16_" + n).c_str(), BM_Ours<PipeLine16>, a, false)
            ->Apply(Frames);
        benchmark::RegisterBenchmark(("BM_Demosaic16_" + n + "_plain").c_str(), BM_Ours<PipeLine16>, a, true)
            ->Apply(Frames);
        benchmark::RegisterBenchmark(("BM_Demosaic16_" + n + "_libraw").c_str(), BM_LibRaw, a)->Apply(Frames);
        // The paired cases once per vector level of ours that this processor has ("<name>/avx2/...").
        for (auto* b : bench::RegisterLevels("BM_Demosaic8_" + n + "_vs_libraw",
                                             [a](benchmark::State& s) { BM_Paired<PipeLine8>(s, a); }))
            b->Apply(Frames)->UseManualTime();
        for (auto* b : bench::RegisterLevels("BM_Demosaic16_" + n + "_vs_libraw",
                                             [a](benchmark::State& s) { BM_Paired<PipeLine16>(s, a); }))
            b->Apply(Frames)->UseManualTime();
        if (a == kDemosaicVNG)
            benchmark::RegisterBenchmark("BM_Demosaic8_VNG_opencv", BM_OpenCvVng)->Apply(Frames);
    }
    bench::ReportOpenCvCodePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
