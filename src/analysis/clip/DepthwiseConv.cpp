#include "DepthwiseConv.h"

#include <ATen/Parallel.h>
#include <torch/torch.h>

#include <algorithm>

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

// Adds w * src[ox * stride + offset] into dst[ox] for ox in [first, last).
// Built for AVX2 with FMA as well, picked at run time.
__attribute__((target_clones("arch=haswell", "default"))) void addScaledRow(float* dst, const float* src, float w,
                                                                              int64_t first, int64_t last,
                                                                              int64_t stride, int64_t offset)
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

// Adds b to each of the n values of row.
__attribute__((target_clones("arch=haswell", "default"))) void addToRow(float* row, int64_t n, float b)
{
    for (int64_t i = 0; i < n; ++i)
        row[i] += b;
}

void convolvePlane(const Geometry& g, const float* src, const float* kernel, float bias, bool hasBias, float* dst)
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
        if (hasBias)
            addToRow(row, g.outW, bias);
    }
}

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
    at::parallel_for(0, N * out, 1, [&](int64_t begin, int64_t end) {
        for (int64_t p = begin; p < end; ++p) {
            const int64_t n = p / out, o = p % out;
            convolvePlane(g, xs + (n * in + o / multiplier) * g.H * g.W, ws + o * g.kh * g.kw, bs ? bs[o] : 0.0f,
                          bs != nullptr, ys + p * g.outH * g.outW);
        }
    });
    return y;
}

torch::Tensor pointwiseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias)
{
    const torch::Tensor x = input.contiguous();
    const int64_t N = x.size(0), in = x.size(1), H = x.size(2), W = x.size(3), out = weight.size(0);
    const torch::Tensor w = weight.reshape({out, in});
    torch::Tensor y = torch::empty({N, out, H, W}, x.options());
    const torch::Tensor b = bias.defined() ? bias.to(torch::kFloat).contiguous() : bias;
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

} // namespace kovi::analysis
