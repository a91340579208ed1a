#pragma once

#include <torch/types.h>

namespace kovi::analysis {

// A grouped convolution with one input channel per group (depthwise, or
// depthwise with a channel multiplier: output channel o reads input channel
// o / (out / in)), zero padding of half the kernel on each side.
// input [N, in, H, W] float, weight [out, 1, kh, kw], bias [out] or undefined.
// The CPU build of torch runs such convolutions group by group through tiny
// matrix products; this copies each input plane into a zero border and sums
// the taps of eight outputs at a time in registers (kernels of the towers'
// shapes), or adds shifted, scaled input rows (any other shape), planes in
// parallel on the caller's OpenMP threads. The taps are summed in the same
// order as a direct convolution (row by row, then bias).
torch::Tensor depthwiseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias,
                              int64_t strideH, int64_t strideW);

// A 1×1 convolution, stride 1, no groups: one matrix product per image,
// weight [out, in] × input [in, H·W], plus bias. Torch's CPU convolution
// reorders the input, output and weights into blocked layouts on every call
// for these; a plain product on the NCHW planes avoids that. With AVX-512
// the product is our own 16-float kernel, else torch's (OpenBLAS).
// input [N, in, H, W] float, weight [out, in, 1, 1], bias [out] or undefined.
torch::Tensor pointwiseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias);

// A convolution without groups as a 1×1 convolution of the unfolded input
// (each output position's input patch a column): the towers' stem, 3 input
// channels with a 3×3 kernel, where torch's CPU convolution spends most of
// its time converting layouts. input [N, in, H, W] float, weight
// [out, in, kh, kw], bias [out] or undefined; zero padding padH, padW.
torch::Tensor denseConv2d(const torch::Tensor& input, const torch::Tensor& weight, const torch::Tensor& bias,
                          int64_t stride, int64_t padH, int64_t padW);

} // namespace kovi::analysis
