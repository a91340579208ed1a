#include "DepthwiseConv.h"

#include <ATen/Parallel.h>
#include <torch/torch.h>

#include <algorithm>
#include <immintrin.h>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace kovi::analysis {

namespace {

struct Geometry {
    int64_t H, W, kh, kw, sh, sw, ph, pw, outH, outW;
};

// First and one-past-last output column whose input column ox * sw - pw + j
// lies inside [0, W).
std::pair<int64_t, int64_t> validColumns(const Geometry& g, int64_t j)
{
    const int64_t first = std::max<int64_t>(0, (g.pw - j + g.sw - 1) / g.sw);
    const int64_t last = std::min<int64_t>(g.outW, (g.W - 1 + g.pw - j) / g.sw + 1);
    return {first, std::max(first, last)};
}

// The kernels below are written once as inline bodies and compiled twice:
// for AVX2 with FMA and for the baseline, picked by what the processor
// supports (target_clones' "arch=" picks by processor model and would miss
// newer and other makers' processors).
#define KOVI_INLINE inline __attribute__((always_inline))

// Adds w * src[ox * stride + offset] into dst[ox] for ox in [first, last).
KOVI_INLINE void addScaledRow(float* dst, const float* src, float w, int64_t first, int64_t last, int64_t stride,
                              int64_t offset)
{
    if (stride == 1) {
        const float* s = src + offset;
        for (int64_t ox = first; ox < last; ++ox)
            dst[ox] += w * s[ox];
    } else {
        for (int64_t ox = first; ox < last; ++ox)
            dst[ox] += w * src[ox * stride + offset];
    }
}

// Any kernel shape: each output row as a sum of shifted, scaled input rows.
KOVI_INLINE void convolvePlaneBody(const Geometry& g, const float* src, const float* kernel, float bias, bool hasBias,
                                   float* dst)
{
    for (int64_t oy = 0; oy < g.outH; ++oy) {
        float* row = dst + oy * g.outW;
        std::fill(row, row + g.outW, 0.0f);
        for (int64_t i = 0; i < g.kh; ++i) {
            const int64_t iy = oy * g.sh - g.ph + i;
            if (iy < 0 || iy >= g.H)
                continue;
            for (int64_t j = 0; j < g.kw; ++j) {
                const auto [first, last] = validColumns(g, j);
                addScaledRow(row, src + iy * g.W, kernel[i * g.kw + j], first, last, g.sw, j - g.pw);
            }
        }
        if (hasBias) {
            for (int64_t ox = 0; ox < g.outW; ++ox)
                row[ox] += bias;
        }
    }
}

// A plane copied into the middle of a zero border of the kernel's padding,
// so that the common kernels below read every tap without bounds checks.
// The buffer is reused for every plane of a call: the border stays zero.
class PaddedPlane {
public:
    static constexpr int64_t kBlock = 8; // outputs per vector

    explicit PaddedPlane(const Geometry& g)
        : m_g(g), m_pitch(g.W + 2 * g.pw),
          // Slack after the last row: the loads of a stride-2 block read up
          // to one vector past its last tap.
          m_data(size_t((g.H + 2 * g.ph) * m_pitch + 2 * kBlock), 0.0f)
    {
    }
    const float* fill(const float* src)
    {
        for (int64_t y = 0; y < m_g.H; ++y)
            std::copy(src + y * m_g.W, src + (y + 1) * m_g.W, m_data.data() + (y + m_g.ph) * m_pitch + m_g.pw);
        return m_data.data();
    }
    int64_t pitch() const { return m_pitch; }

private:
    const Geometry& m_g;
    int64_t m_pitch;
    std::vector<float> m_data;
};

using Floats8 = float __attribute__((vector_size(32)));

// Eight floats from p, p + S, p + 2S, … (S is 1 or 2).
template <int S>
KOVI_INLINE void loadEvery(const float* p, Floats8& out)
{
    std::memcpy(&out, p, sizeof out);
    if constexpr (S == 2) {
        Floats8 next;
        std::memcpy(&next, p + 8, sizeof next);
        out = __builtin_shufflevector(out, next, 0, 2, 4, 6, 8, 10, 12, 14);
    } else {
        static_assert(S == 1);
    }
}

// B vectors of outputs of one row, from column ox, kept in registers over
// all the taps (each weight is read once for the B vectors), then the bias.
template <int KH, int KW, int S, int B>
KOVI_INLINE void convolveBlocks(const float* top, int64_t pitch, const float* kernel, float bias, float* row,
                                int64_t ox)
{
    Floats8 acc[B] = {};
    // Unrolled over the taps of a row and the vectors, so that the
    // accumulators stay in registers.
    for (int i = 0; i < KH; ++i) {
        const float* in = top + i * pitch + ox * S;
#pragma GCC unroll 16
        for (int j = 0; j < KW; ++j) {
            const float w = kernel[i * KW + j];
#pragma GCC unroll 8
            for (int b = 0; b < B; ++b) {
                Floats8 taps;
                loadEvery<S>(in + j + b * PaddedPlane::kBlock * S, taps);
                acc[b] += w * taps;
            }
        }
    }
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
        acc[b] += bias;
        std::memcpy(row + ox + b * PaddedPlane::kBlock, &acc[b], sizeof acc[b]);
    }
}

// One output plane of a KH×KW kernel at stride S from a padded plane, four,
// two or one vectors of outputs at a time, the last few one by one. The taps
// are summed in the same order as convolvePlaneBody.
template <int KH, int KW, int S>
KOVI_INLINE void convolvePaddedPlane(const Geometry& g, const float* padded, int64_t pitch, const float* kernel,
                                     float bias, float* dst)
{
    constexpr int64_t V = PaddedPlane::kBlock;
    for (int64_t oy = 0; oy < g.outH; ++oy) {
        const float* top = padded + oy * S * pitch;
        float* row = dst + oy * g.outW;
        int64_t ox = 0;
        for (; ox + 4 * V <= g.outW; ox += 4 * V)
            convolveBlocks<KH, KW, S, 4>(top, pitch, kernel, bias, row, ox);
        for (; ox + 2 * V <= g.outW; ox += 2 * V)
            convolveBlocks<KH, KW, S, 2>(top, pitch, kernel, bias, row, ox);
        for (; ox + V <= g.outW; ox += V)
            convolveBlocks<KH, KW, S, 1>(top, pitch, kernel, bias, row, ox);
        for (; ox < g.outW; ++ox) {
            float acc = 0.0f;
            for (int i = 0; i < KH; ++i)
                for (int j = 0; j < KW; ++j)
                    acc += kernel[i * KW + j] * top[i * pitch + ox * S + j];
            row[ox] = acc + bias;
        }
    }
}

// The towers' shapes: 3×3 and 7×7 at strides 1 and 2, the text tower's 1×11.
bool isCommonShape(const Geometry& g)
{
    const auto shape = std::tuple(g.kh, g.kw, g.sh, g.sw);
    return shape == std::tuple(3, 3, 1, 1) || shape == std::tuple(3, 3, 2, 2) || shape == std::tuple(7, 7, 1, 1)
        || shape == std::tuple(7, 7, 2, 2) || shape == std::tuple(1, 11, 1, 1);
}

// One output plane: padded is the input plane in its border when the shape
// is common, else src is read directly.
KOVI_INLINE void convolveOnePlane(const Geometry& g, const float* src, const float* padded, int64_t pitch,
                                  const float* kernel, float bias, bool hasBias, float* dst)
{
    const auto shape = std::tuple(g.kh, g.kw, g.sh, g.sw);
    if (!padded)
        convolvePlaneBody(g, src, kernel, bias, hasBias, dst);
    else if (shape == std::tuple(3, 3, 1, 1))
        convolvePaddedPlane<3, 3, 1>(g, padded, pitch, kernel, bias, dst);
    else if (shape == std::tuple(3, 3, 2, 2))
        convolvePaddedPlane<3, 3, 2>(g, padded, pitch, kernel, bias, dst);
    else if (shape == std::tuple(7, 7, 1, 1))
        convolvePaddedPlane<7, 7, 1>(g, padded, pitch, kernel, bias, dst);
    else if (shape == std::tuple(7, 7, 2, 2))
        convolvePaddedPlane<7, 7, 2>(g, padded, pitch, kernel, bias, dst);
    else
        convolvePaddedPlane<1, 11, 1>(g, padded, pitch, kernel, bias, dst);
}

using PlaneKernel = void (*)(const Geometry&, const float*, const float*, int64_t, const float*, float, bool, float*);

__attribute__((target("avx2,fma"))) void convolvePlaneAvx2(const Geometry& g, const float* src, const float* padded,
                                                           int64_t pitch, const float* kernel, float bias,
                                                           bool hasBias, float* dst)
{
    convolveOnePlane(g, src, padded, pitch, kernel, bias, hasBias, dst);
}

void convolvePlaneBaseline(const Geometry& g, const float* src, const float* padded, int64_t pitch,
                           const float* kernel, float bias, bool hasBias, float* dst)
{
    convolveOnePlane(g, src, padded, pitch, kernel, bias, hasBias, dst);
}

PlaneKernel planeKernel()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? convolvePlaneAvx2
                                                                             : convolvePlaneBaseline;
}

#undef KOVI_INLINE

} // namespace

torch::Tensor depthwiseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias,
                              int64_t strideH, int64_t strideW)
{
    const torch::Tensor x = input.to(torch::kFloat).contiguous();
    const torch::Tensor w = weight.to(torch::kFloat).contiguous();
    const torch::Tensor b = bias.defined() ? bias.to(torch::kFloat).contiguous() : bias;
    const int64_t N = x.size(0), in = x.size(1), out = w.size(0);
    Geometry g{x.size(2), x.size(3), w.size(2), w.size(3), strideH, strideW, w.size(2) / 2, w.size(3) / 2, 0, 0};
    g.outH = (g.H + 2 * g.ph - g.kh) / g.sh + 1;
    g.outW = (g.W + 2 * g.pw - g.kw) / g.sw + 1;
    torch::Tensor y = torch::empty({N, out, g.outH, g.outW}, x.options());
    const float* xs = x.data_ptr<float>();
    const float* ws = w.data_ptr<float>();
    const float* bs = b.defined() ? b.data_ptr<float>() : nullptr;
    float* ys = y.data_ptr<float>();
    const int64_t multiplier = out / in;
    const bool common = isCommonShape(g);
    const PlaneKernel convolve = planeKernel();
    at::parallel_for(0, N * out, 1, [&](int64_t begin, int64_t end) {
        std::optional<PaddedPlane> padded;
        if (common)
            padded.emplace(g);
        for (int64_t p = begin; p < end; ++p) {
            const int64_t n = p / out, o = p % out;
            const float* plane = xs + (n * in + o / multiplier) * g.H * g.W;
            convolve(g, plane, padded ? padded->fill(plane) : nullptr, padded ? padded->pitch() : 0,
                     ws + o * g.kh * g.kw, bs ? bs[o] : 0.0f, bs != nullptr, ys + p * g.outH * g.outW);
        }
    });
    return y;
}

namespace {

// The 1×1 convolution of one image as Y[out, P] = W[out, in] · X[in, P] + b,
// P = H·W, for processors with AVX-512: blocks of 8 output rows by 32
// columns, accumulated in sixteen 16-float registers over all input rows.
// The 32 columns of X are first copied into a contiguous panel (rows of X lie
// P floats apart, which for the large maps puts every row in the same cache
// set). OpenBLAS picks its 8-float kernels on processors it does not know,
// which for these products halves the arithmetic per instruction.
constexpr int64_t kPanelWidth = 32;
constexpr int64_t kRowBlock = 8;

struct PointwiseShape {
    int64_t in, out, P;
};

// Rows [o, o + MR) of Y for the panel at column p (n valid columns).
template <int MR>
__attribute__((target("avx512f,fma"), always_inline)) inline void pointwiseBlock(const PointwiseShape& s, const float* w,
                                                                               const float* panel, const float* bias,
                                                                               float* y, int64_t n)
{
    __m512 acc0[MR], acc1[MR];
#pragma GCC unroll 8
    for (int r = 0; r < MR; ++r) {
        acc0[r] = bias ? _mm512_set1_ps(bias[r]) : _mm512_setzero_ps();
        acc1[r] = acc0[r];
    }
    for (int64_t k = 0; k < s.in; ++k) {
        const __m512 x0 = _mm512_loadu_ps(panel + k * kPanelWidth);
        const __m512 x1 = _mm512_loadu_ps(panel + k * kPanelWidth + 16);
#pragma GCC unroll 8
        for (int r = 0; r < MR; ++r) {
            const __m512 a = _mm512_set1_ps(w[r * s.in + k]);
            acc0[r] = _mm512_fmadd_ps(a, x0, acc0[r]);
            acc1[r] = _mm512_fmadd_ps(a, x1, acc1[r]);
        }
    }
    const __mmask16 m0 = n >= 16 ? __mmask16(0xffff) : __mmask16((1u << n) - 1);
    const __mmask16 m1 = n >= 32 ? __mmask16(0xffff) : n <= 16 ? __mmask16(0) : __mmask16((1u << (n - 16)) - 1);
#pragma GCC unroll 8
    for (int r = 0; r < MR; ++r) {
        _mm512_mask_storeu_ps(y + r * s.P, m0, acc0[r]);
        _mm512_mask_storeu_ps(y + r * s.P + 16, m1, acc1[r]);
    }
}

// One panel (columns [p, p + n) of one image) for output rows [o0, o1).
__attribute__((target("avx512f,fma"))) void pointwisePanelAvx512(const PointwiseShape& s, const float* w,
                                                                 const float* x, const float* bias, float* y,
                                                                 int64_t p, int64_t o0, int64_t o1, float* panel)
{
    const int64_t n = std::min(kPanelWidth, s.P - p);
    for (int64_t k = 0; k < s.in; ++k) {
        float* dst = panel + k * kPanelWidth;
        std::memcpy(dst, x + k * s.P + p, size_t(n) * sizeof(float));
        std::fill(dst + n, dst + kPanelWidth, 0.0f);
    }
    int64_t o = o0;
    for (; o + kRowBlock <= o1; o += kRowBlock)
        pointwiseBlock<kRowBlock>(s, w + o * s.in, panel, bias ? bias + o : nullptr, y + o * s.P + p, n);
    const float* wo = w + o * s.in;
    const float* bo = bias ? bias + o : nullptr;
    float* yo = y + o * s.P + p;
    switch (o1 - o) {
    case 7: pointwiseBlock<7>(s, wo, panel, bo, yo, n); break;
    case 6: pointwiseBlock<6>(s, wo, panel, bo, yo, n); break;
    case 5: pointwiseBlock<5>(s, wo, panel, bo, yo, n); break;
    case 4: pointwiseBlock<4>(s, wo, panel, bo, yo, n); break;
    case 3: pointwiseBlock<3>(s, wo, panel, bo, yo, n); break;
    case 2: pointwiseBlock<2>(s, wo, panel, bo, yo, n); break;
    case 1: pointwiseBlock<1>(s, wo, panel, bo, yo, n); break;
    default: break;
    }
}

// Few columns (the squeeze-excite vectors, one value per channel): each
// output a dot product of a weight row and an input column, 16 at a time.
__attribute__((target("avx512f,fma"))) void pointwiseColumnsAvx512(const PointwiseShape& s, const float* w,
                                                                   const float* x, const float* bias, float* y)
{
    std::vector<float> column(size_t(s.in));
    for (int64_t p = 0; p < s.P; ++p) {
        for (int64_t k = 0; k < s.in; ++k)
            column[size_t(k)] = x[k * s.P + p];
        for (int64_t o = 0; o < s.out; ++o) {
            const float* row = w + o * s.in;
            __m512 acc = _mm512_setzero_ps();
            int64_t k = 0;
            for (; k + 16 <= s.in; k += 16)
                acc = _mm512_fmadd_ps(_mm512_loadu_ps(row + k), _mm512_loadu_ps(column.data() + k), acc);
            const __mmask16 rest = __mmask16((1u << (s.in - k)) - 1);
            const __m512 zero = _mm512_setzero_ps();
            acc = _mm512_fmadd_ps(_mm512_mask_loadu_ps(zero, rest, row + k),
                                  _mm512_mask_loadu_ps(zero, rest, column.data() + k), acc);
            float lanes[16]; // summed by hand: GCC 12's _mm512_reduce_add_ps warns in its own header
            _mm512_storeu_ps(lanes, acc);
            float sum = bias ? bias[o] : 0.0f;
            for (float lane : lanes)
                sum += lane;
            y[o * s.P + p] = sum;
        }
    }
}

bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}

// Every (image, panel, block of output rows) on the caller's OpenMP threads.
// Few panels (the small maps of the last stage) are split by output rows too,
// so that a batch on several threads still has work for each of them.
void pointwiseAvx512(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b, torch::Tensor& y)
{
    const int64_t N = x.size(0);
    const PointwiseShape s{x.size(1), w.size(0), x.size(2) * x.size(3)};
    const int64_t panels = (s.P + kPanelWidth - 1) / kPanelWidth;
    const int64_t threads = at::in_parallel_region() ? 1 : at::get_num_threads(); // nested: runs inline
    const int64_t rowBlocks = (s.out + kRowBlock - 1) / kRowBlock;
    const int64_t chunks = std::clamp<int64_t>((4 * threads + N * panels - 1) / (N * panels), 1, rowBlocks);
    const int64_t rowsPerChunk = (rowBlocks + chunks - 1) / chunks * kRowBlock;
    const float* xs = x.data_ptr<float>();
    const float* ws = w.data_ptr<float>();
    const float* bs = b.defined() ? b.data_ptr<float>() : nullptr;
    float* ys = y.data_ptr<float>();
    if (s.P < 4) {
        at::parallel_for(0, N, 1, [&](int64_t begin, int64_t end) {
            for (int64_t image = begin; image < end; ++image)
                pointwiseColumnsAvx512(s, ws, xs + image * s.in * s.P, bs, ys + image * s.out * s.P);
        });
        return;
    }
    at::parallel_for(0, N * panels * chunks, 1, [&](int64_t begin, int64_t end) {
        std::vector<float> panel(size_t(s.in * kPanelWidth));
        for (int64_t t = begin; t < end; ++t) {
            const int64_t chunk = t % chunks, image = t / chunks / panels, p = (t / chunks) % panels * kPanelWidth;
            const int64_t o0 = chunk * rowsPerChunk, o1 = std::min(s.out, o0 + rowsPerChunk);
            if (o0 < o1)
                pointwisePanelAvx512(s, ws, xs + image * s.in * s.P, bs, ys + image * s.out * s.P, p, o0, o1,
                                     panel.data());
        }
    });
}

} // namespace

torch::Tensor pointwiseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias)
{
    const torch::Tensor x = input.contiguous();
    const int64_t N = x.size(0), in = x.size(1), H = x.size(2), W = x.size(3), out = weight.size(0);
    const torch::Tensor w = weight.reshape({out, in}).contiguous();
    torch::Tensor y = torch::empty({N, out, H, W}, x.options());
    const torch::Tensor b = bias.defined() ? bias.to(torch::kFloat).contiguous() : bias;
    if (hasAvx512() && x.scalar_type() == torch::kFloat && w.scalar_type() == torch::kFloat) {
        pointwiseAvx512(x, w, b, y);
        return y;
    }
    for (int64_t n = 0; n < N; ++n) {
        torch::Tensor plane = y[n].view({out, H * W});
        if (!b.defined()) {
            at::mm_out(plane, w, x[n].view({in, H * W}));
            continue;
        }
        // Each row starts as its bias and the product is added to it: one
        // pass over the output instead of clearing it and adding the bias
        // after (torch adds a broadcast bias through a slow strided copy).
        float* ys = plane.data_ptr<float>();
        const float* bs = b.data_ptr<float>();
        at::parallel_for(0, out, 16, [&](int64_t begin, int64_t end) {
            for (int64_t o = begin; o < end; ++o)
                std::fill(ys + o * H * W, ys + (o + 1) * H * W, bs[o]);
        });
        at::addmm_out(plane, plane, w, x[n].view({in, H * W}), 1.0, 1.0);
    }
    return y;
}

torch::Tensor denseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias,
                          int64_t stride, int64_t padH, int64_t padW)
{
    const torch::Tensor x = input.to(torch::kFloat).contiguous();
    const int64_t N = x.size(0), out = weight.size(0), kh = weight.size(2), kw = weight.size(3);
    const int64_t outH = (x.size(2) + 2 * padH - kh) / stride + 1, outW = (x.size(3) + 2 * padW - kw) / stride + 1;
    // Rows ordered (channel, kernel row, kernel column), as the weight's.
    const torch::Tensor columns = at::im2col(x, {kh, kw}, {1, 1}, {padH, padW}, {stride, stride});
    return pointwiseConv2d(columns.view({N, columns.size(1), outH, outW}),
                           weight.to(torch::kFloat).reshape({out, -1, 1, 1}), bias);
}

} // namespace kovi::analysis
