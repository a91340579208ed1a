// The hand-written depthwise and 1×1 convolutions against torch's own
// convolution on the shapes the towers use (strides, channel multipliers,
// one-row text kernels, odd sizes at the borders).
#include "analysis/clip/DepthwiseConv.h"

#include <gtest/gtest.h>
#include <torch/torch.h>

using namespace kovi::analysis;

namespace {

// out is a multiple of in, since each input channel has out / in kernels of its own: 4->8 means
// two per channel. Kernel sides are odd, so k / 2 pads both borders evenly.
struct DepthwiseCase {
    int64_t n, in, out, h, w, kh, kw, stride;
    bool bias;
};

} // namespace

TEST(DepthwiseConv, MatchesTorchConvolution)
{
    // The 7×7 kernel on a 2×2 image reaches past the border at every output. In the block rows,
    // width 27 at stride 1 gives 27 = 3 × 8 + 3 outputs, and width 35 at stride 2 gives 18 = 2 × 8
    // + 2.
    const DepthwiseCase cases[] = {
        {2, 8, 8, 9, 7, 3, 3, 1, true},  {1, 6, 6, 13, 11, 7, 7, 1, true}, {2, 4, 4, 15, 10, 7, 7, 2, false},
        {1, 4, 8, 8, 8, 3, 3, 2, true},  {1, 5, 5, 1, 77, 1, 11, 1, true}, {1, 3, 3, 2, 2, 7, 7, 1, true},
        // Rows of several 8-wide blocks and a remainder, at both strides.
        {1, 3, 3, 17, 27, 3, 3, 1, true}, {1, 3, 6, 20, 35, 3, 3, 2, false}, {2, 2, 2, 19, 33, 7, 7, 1, true},
        {1, 3, 3, 24, 40, 7, 7, 2, true}, {1, 2, 2, 9, 9, 5, 5, 1, true},
    };
    torch::manual_seed(7);
    c10::InferenceMode inference;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " " << c.kh << "x" << c.kw << " s" << c.stride
                                        << " on " << c.h << "x" << c.w);
        const auto x = torch::randn({c.n, c.in, c.h, c.w});
        const auto weight = torch::randn({c.out, 1, c.kh, c.kw});
        const auto bias = c.bias ? torch::randn({c.out}) : torch::Tensor();
        // Grouping by c.in makes torch's convolution depthwise. depthwiseConv2d is given no
        // padding, so it has to pad by k / 2 itself to reach the same size.
        const auto expected = torch::conv2d(x, weight, bias, c.stride, {c.kh / 2, c.kw / 2}, 1, c.in);
        const auto actual = depthwiseConv2d(x, weight, bias, c.stride, c.stride);
        // Stops at a shape mismatch, which allclose could broadcast away or throw on.
        ASSERT_EQ(actual.sizes(), expected.sizes());
        // The two may add up in different orders and round differently: an expected value of 2
        // allows 1e-5 + 2 × 1e-4 = 2.1e-4.
        EXPECT_TRUE(torch::allclose(actual, expected, 1e-4, 1e-5));
    }
}

TEST(DepthwiseConv, PointwiseMatchesTorchConvolution)
{
    struct PointwiseCase {
        int64_t n, in, out, h, w;
        int threads;
    };
    // A 1×1 kernel treats an image as h × w separate columns of in values, so 5 × 9 is 45 columns
    // and 16 × 16 is 256.
    const PointwiseCase cases[] = {
        {3, 16, 24, 5, 9, 1},    // a partial panel of columns
        {1, 64, 192, 16, 16, 1}, // whole panels, whole blocks of rows
        {2, 20, 13, 3, 11, 1},   // a partial block of rows, columns under 16
        {1, 40, 30, 1, 77, 1},   // the text tower's token rows
        {1, 96, 60, 8, 8, 4},    // few panels on several threads: split by rows
        {2, 33, 17, 6, 7, 3},
        {2, 40, 24, 1, 1, 1},    // squeeze-excite vectors: one column per image
        {1, 16, 9, 1, 3, 2},
    };
    torch::manual_seed(8);
    c10::InferenceMode inference;
    // Kept to put back after the loops, because the setting outlives this test and would carry
    // over into later ones.
    const int threads = at::get_num_threads();
    for (const auto& c : cases) {
        at::set_num_threads(c.threads);
        for (bool withBias : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " on " << c.n << "x" << c.h << "x" << c.w
                                            << ", " << c.threads << " threads, bias " << withBias);
            const auto x = torch::randn({c.n, c.in, c.h, c.w});
            const auto weight = torch::randn({c.out, c.in, 1, 1});
            // An undefined tensor means no bias, for torch::conv2d and pointwiseConv2d alike.
            const auto bias = withBias ? torch::randn({c.out}) : torch::Tensor();
            const auto expected = torch::conv2d(x, weight, bias);
            const auto actual = pointwiseConv2d(x, weight, bias);
            ASSERT_EQ(actual.sizes(), expected.sizes());
            EXPECT_TRUE(torch::allclose(actual, expected, 1e-4, 1e-5));
        }
    }
    at::set_num_threads(threads);
}

TEST(DepthwiseConv, DenseMatchesTorchConvolution)
{
    struct DenseCase {
        int64_t n, in, out, h, w, kh, kw, stride, ph, pw;
    };
    // Padding is given here, not derived from the kernel. Row three differs per direction: height
    // (11 + 4 - 5) / 2 + 1 = 6 and width (8 + 2 - 3) / 2 + 1 = 4, halves rounded down. Swapping ph
    // and pw would give 5 × 5, so the shape check would show it.
    const DenseCase cases[] = {
        {1, 3, 64, 32, 32, 3, 3, 2, 1, 1}, // the stem
        {2, 3, 10, 9, 13, 3, 3, 1, 1, 1},  {1, 5, 7, 11, 8, 5, 3, 2, 2, 1}, {1, 4, 9, 7, 7, 3, 3, 2, 0, 0},
    };
    torch::manual_seed(9);
    c10::InferenceMode inference;
    for (const auto& c : cases) {
        for (bool withBias : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " " << c.kh << "x" << c.kw << " s" << c.stride
                                            << " p" << c.ph << "," << c.pw << " on " << c.h << "x" << c.w << ", bias "
                                            << withBias);
            const auto x = torch::randn({c.n, c.in, c.h, c.w});
            const auto weight = torch::randn({c.out, c.in, c.kh, c.kw});
            const auto bias = withBias ? torch::randn({c.out}) : torch::Tensor();
            const auto expected = torch::conv2d(x, weight, bias, c.stride, {c.ph, c.pw});
            const auto actual = denseConv2d(x, weight, bias, c.stride, c.ph, c.pw);
            ASSERT_EQ(actual.sizes(), expected.sizes());
            EXPECT_TRUE(torch::allclose(actual, expected, 1e-4, 1e-5));
        }
    }
}
