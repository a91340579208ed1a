/*
 * Runs an image tower and a text tower in libtorch and returns one vector of floats per input.
 * Loading reads a checkpoint into a map from names to tensors, copies it into freshly built
 * towers, switches them to eval mode and, on request, folds their parallel branches into single
 * convolutions. That order is needed: folding removes and renames modules and merges the batch
 * norm statistics, so the weights must be in place before it. The encode methods check the input
 * size, set the OpenMP threads of the calling thread, count themselves in a shared counter of
 * running passes and turn the output rows into vectors.
 */
#include "MobileClipEncoders.h"

#include "DepthwiseConv.h"
#include "StateDictArchive.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <functional>
#include <map>
#include <omp.h>
#include <torch/torch.h>

// Module and parameter names follow the published checkpoint exactly
// ("image_encoder.model.…", "text_encoder.…"), so that loading is a walk over
// named_parameters() and named_buffers().

namespace kovi::analysis {

namespace {

namespace tnn = torch::nn;
using torch::Tensor;

// Shared by the batch norm layers and by fuseBatchNorm. The two must agree, or a folded
// convolution would scale its channels differently from the layers it replaces.
constexpr double kBatchNormEps = 1e-5;

// Every building block: a forward pass and the folding of its training-time
// branches into plain convolutions.
struct Block : tnn::Module {
    virtual Tensor forward(const Tensor& x) = 0;
    // Blocks with nothing to fold keep this empty version. The overrides either return early once
    // their folded layer exists or guard their scaling with a flag, so a second call changes
    // nothing.
    virtual void fold() {}
};

tnn::Conv2d makeConv(int64_t in, int64_t out, int64_t kh, int64_t kw, int64_t stride, int64_t ph, int64_t pw,
                     int64_t groups, bool bias)
{
    return tnn::Conv2d(
        tnn::Conv2dOptions(in, out, {kh, kw}).stride(stride).padding({ph, pw}).groups(groups).bias(bias));
}

// A convolution with the given kernel and bias, for folded branches.
tnn::Conv2d foldedConv(const Tensor& kernel, const Tensor& bias, int64_t in, int64_t stride, int64_t ph, int64_t pw,
                       int64_t groups)
{
    // The kernel has the shape [out, in / groups, kh, kw], which gives the output channels and the
    // window; the input channels cannot be read from it when there are groups, so they are passed.
    auto conv = makeConv(in, kernel.size(0), kernel.size(2), kernel.size(3), stride, ph, pw, groups, true);
    torch::NoGradGuard noGrad;
    // The clones give the new layer memory of its own, cut off from the branch parameters it was
    // computed from.
    conv->weight.set_data(kernel.detach().clone());
    conv->bias.set_data(bias.detach().clone());
    return conv;
}

// In eval mode batch norm gives (y − mean) / std · weight + bias for each channel, which is linear
// in the convolution's output y. The factor weight / std can therefore move into the kernel and
// the constant rest into a bias. With mean 2, std 4, weight 2 and bias 1 the kernel is halved and
// the bias becomes 1 − 2 · 2 / 4 = 0. This holds for a convolution without a bias of its own, as
// ConvBn builds it.
std::pair<Tensor, Tensor> fuseBatchNorm(const Tensor& kernel, const tnn::BatchNorm2d& bn)
{
    const Tensor std = (bn->running_var + kBatchNormEps).sqrt();
    // The shape [out, 1, 1, 1] spreads each factor over the whole kernel of its output channel.
    const Tensor scale = (bn->weight / std).reshape({-1, 1, 1, 1});
    return {kernel * scale, bn->bias - bn->running_mean * bn->weight / std};
}

// The kernel of a grouped convolution that passes its input through.
Tensor identityKernel(int64_t channels, int64_t groups, int64_t kh, int64_t kw)
{
    // Output channel i must read input i, which is entry i % inputDim within its group. With 6
    // channels in 2 groups inputDim is 3, so channel 4 reads entry 1 of the second group, that is
    // input 4. The single 1 sits at the window's centre, so the window has to be odd and padded by
    // half its size.
    const int64_t inputDim = channels / groups;
    Tensor kernel = torch::zeros({channels, inputDim, kh, kw});
    auto a = kernel.accessor<float, 4>();
    for (int64_t i = 0; i < channels; ++i)
        a[i][i % inputDim][kh / 2][kw / 2] = 1.0f;
    return kernel;
}

// Runs a convolution, taking the depthwise path for one-channel groups,
// plain matrix products for 1×1 convolutions and for the unfolded input of
// other convolutions without groups.
Tensor runConv(tnn::Conv2d conv, const Tensor& x)
{
    const auto& o = conv->options;
    // This call hands over the strides but no padding. The depthwise convolutions built in these
    // towers all pad by half their window, such as 3 for a 7-wide kernel. Several outputs per
    // input are allowed: 512 inputs and 1024 outputs pass the test.
    if (o.groups() > 1 && o.groups() == o.in_channels() && o.out_channels() % o.in_channels() == 0)
        return depthwiseConv2d(x, conv->weight, conv->bias, (*o.stride())[0], (*o.stride())[1]);
    const bool pointwise = (*o.kernel_size())[0] == 1 && (*o.kernel_size())[1] == 1 && (*o.stride())[0] == 1
        && (*o.stride())[1] == 1 && o.groups() == 1;
    // Ungrouped input of another type than float fails this test and the next one and ends in
    // torch's own convolution at the bottom.
    if (pointwise && x.scalar_type() == torch::kFloat)
        return pointwiseConv2d(x, conv->weight, conv->bias);
    // Torch keeps the padding as a variant that can also hold a mode such as "same". get_if gives
    // null for a mode, and the layer then runs through torch. The dense path takes a single
    // stride, so both strides must be equal.
    const auto* padding = c10::get_if<torch::ExpandingArray<2>>(&o.padding());
    if (o.groups() == 1 && padding && (*o.stride())[0] == (*o.stride())[1] && (*o.dilation())[0] == 1
        && (*o.dilation())[1] == 1 && x.scalar_type() == torch::kFloat)
        return denseConv2d(x, conv->weight, conv->bias, (*o.stride())[0], (**padding)[0], (**padding)[1]);
    return conv->forward(x);
}

// Multiplies each output channel of a convolution or linear layer (weight
// and bias) by its scale: the layer then gives scale · layer(x).
template <typename Layer>
void scaleOutputChannels(Layer& layer, const Tensor& scale)
{
    // Convolution and linear weights both have their output channels first, so one shape with −1
    // in front and ones behind fits the four dimensions of the former and the two of the latter.
    // The layer must have a bias. The change is made in place, so a second call would scale twice;
    // callers guard it with a flag.
    torch::NoGradGuard noGrad;
    std::vector<int64_t> shape(size_t(layer->weight.dim()), 1);
    shape[0] = -1;
    layer->weight.mul_(scale.reshape(shape));
    layer->bias.mul_(scale);
}

struct ConvBn : Block {
    tnn::Conv2d conv{nullptr};
    tnn::BatchNorm2d bn{nullptr};
    ConvBn(int64_t in, int64_t out, int64_t kh, int64_t kw, int64_t stride, int64_t ph, int64_t pw, int64_t groups)
    {
        conv = register_module("conv", makeConv(in, out, kh, kw, stride, ph, pw, groups, false));
        bn = register_module("bn", tnn::BatchNorm2d(tnn::BatchNorm2dOptions(out).eps(kBatchNormEps)));
    }
    // The branches call the convolution module itself and not runConv, so an unfolded tower
    // computes them with torch's own convolution.
    Tensor forward(const Tensor& x) override { return bn(conv(x)); }
    std::pair<Tensor, Tensor> fused() const { return fuseBatchNorm(conv->weight, bn); }
};

// Averages each channel over the map, sends the averages through a narrow layer and back, and
// multiplies each channel by the resulting gate between 0 and 1. The caller chooses the two layer
// names because they become part of the parameter names: MobileOneBlock uses reduce and expand,
// LargeKernelConv fc1 and fc2.
struct SqueezeExcite : Block {
    tnn::Conv2d reduce{nullptr};
    tnn::Conv2d expand{nullptr};
    SqueezeExcite(int64_t channels, int64_t reduced, const std::string& reduceName, const std::string& expandName)
    {
        reduce = register_module(reduceName, makeConv(channels, reduced, 1, 1, 1, 0, 0, 1, true));
        expand = register_module(expandName, makeConv(reduced, channels, 1, 1, 1, 0, 0, 1, true));
    }
    Tensor forward(const Tensor& x) override
    {
        // Keeping the averaged dimensions leaves a [B, C, 1, 1] map, which the 1×1 convolutions
        // accept and which later spreads over the full map in the product.
        Tensor s = x.mean({2, 3}, true);
        s = torch::sigmoid(runConv(expand, torch::relu(runConv(reduce, s))));
        return x.mul_(s); // x is always a fresh result of the caller's convolution
    }
};

// The towers fill this by position, so the order of the fields matters: {64, 64, 3, 3, 2, 1, 1,
// 64} is a 3×3 depthwise convolution with stride 2 and padding 1. Flags that are left out keep
// their defaults.
struct MobileOneOptions {
    int64_t in, out, kh, kw, stride = 1, ph = 0, pw = 0, groups = 1;
    bool se = false;
    bool activation = true;
    bool scaleBranch = true;
    int convBranches = 1;
};

// A convolution with parallel training-time branches: k×k conv-BN branches,
// a 1×1 conv-BN branch and a BN skip branch, summed; then SE and GELU.
struct MobileOneBlock : Block {
    MobileOneOptions o;
    tnn::BatchNorm2d skip{nullptr};
    std::vector<std::shared_ptr<ConvBn>> convs;
    std::shared_ptr<ConvBn> scale;
    std::shared_ptr<SqueezeExcite> se;
    tnn::Conv2d reparam{nullptr};

    explicit MobileOneBlock(const MobileOneOptions& options) : o(options)
    {
        // The narrow width is a sixteenth of the outputs: 1024 channels give 64.
        if (o.se)
            se = register_module("se", std::make_shared<SqueezeExcite>(o.out, int64_t(o.out * 0.0625), "reduce", "expand"));
        // The skip branch adds the normalized input to the sum, which needs an output of the same
        // shape: as many channels and no stride.
        if (o.in == o.out && o.stride == 1)
            skip = register_module("rbr_skip", tnn::BatchNorm2d(tnn::BatchNorm2dOptions(o.in).eps(kBatchNormEps)));
        // Each branch is held twice: by the list, which gives it a name such as
        // rbr_conv.0.conv.weight, and by convs, which keeps its real type for forward and fold.
        if (o.convBranches > 0) {
            auto list = register_module("rbr_conv", tnn::ModuleList());
            for (int i = 0; i < o.convBranches; ++i) {
                convs.push_back(std::make_shared<ConvBn>(o.in, o.out, o.kh, o.kw, o.stride, o.ph, o.pw, o.groups));
                list->push_back(convs.back());
            }
        }
        // In a 1×1 block the main branch already has this window. The test looks at the height
        // alone, so the 1×11 blocks of the text tower get no scale branch either, although
        // RepMixer asks for one.
        if (o.kh > 1 && o.scaleBranch)
            scale = register_module("rbr_scale", std::make_shared<ConvBn>(o.in, o.out, 1, 1, o.stride, 0, 0, o.groups));
    }

    Tensor forward(const Tensor& x) override
    {
        Tensor y;
        if (reparam) {
            y = runConv(reparam, x);
        } else {
            // An undefined tensor stands for the empty sum, so the first branch that exists is
            // taken as it is. The norm block of RepMixer, for one, has nothing but the skip
            // branch.
            auto add = [&y](const Tensor& t) { y = y.defined() ? y + t : t; };
            if (skip)
                add(skip(x));
            if (scale)
                add(scale->forward(x));
            for (auto& c : convs)
                add(c->forward(x));
        }
        if (se)
            y = se->forward(y);
        // GELU may overwrite y, since y was made by the convolution or branches above and is not
        // the caller's x.
        return o.activation ? torch::gelu_(y) : y;
    }

    Tensor identity() const { return identityKernel(o.in, o.groups, o.kh, o.kw); }

    void fold() override
    {
        if (reparam)
            return;
        // Each branch is a linear map of the same input and the results are summed, so one
        // convolution with the summed kernels and biases gives the same output. SE and GELU come
        // after the sum and stay as they are.
        Tensor kernel = torch::zeros({o.out, o.in / o.groups, o.kh, o.kw});
        Tensor bias = torch::zeros({o.out});
        if (scale) {
            auto [k, b] = scale->fused();
            // Zeros around the 1×1 kernel put its value at the centre of the full window, one on
            // each side for 3×3. constant_pad_nd takes the sides of the last dimension first,
            // hence the width before the height.
            kernel = kernel + torch::constant_pad_nd(k, {o.kw / 2, o.kw / 2, o.kh / 2, o.kh / 2});
            bias = bias + b;
        }
        if (skip) {
            auto [k, b] = fuseBatchNorm(identity(), skip);
            kernel = kernel + k;
            bias = bias + b;
        }
        for (auto& c : convs) {
            auto [k, b] = c->fused();
            kernel = kernel + k;
            bias = bias + b;
        }
        reparam = register_module("reparam_conv", foldedConv(kernel, bias, o.in, o.stride, o.ph, o.pw, o.groups));
        // Which branches exist depends on the options, and torch throws when asked to unregister a
        // name it does not know, so each name is checked first.
        for (const char* name : {"rbr_skip", "rbr_conv", "rbr_scale"}) {
            if (named_children().contains(name))
                unregister_module(name);
        }
        // The members also hold the branches, so their weights are freed only when these
        // references go as well.
        skip = nullptr;
        convs.clear();
        scale.reset();
    }
};

// Token mixing by a depthwise convolution: x + s · (mixer(x) − norm(x)).
struct RepMixer : Block {
    int64_t dim, kh, kw;
    std::shared_ptr<MobileOneBlock> norm, mixer;
    Tensor layerScale;
    tnn::Conv2d reparam{nullptr};

    RepMixer(int64_t d, int64_t kernelH, int64_t kernelW) : dim(d), kh(kernelH), kw(kernelW)
    {
        // One options object serves both inner blocks: norm is built with the skip branch alone,
        // then the flags are raised for mixer. Neither has an activation, which keeps the whole
        // formula linear and lets it fold into one kernel.
        MobileOneOptions o{dim, dim, kh, kw, 1, kh / 2, kw / 2, dim};
        o.activation = false;
        o.scaleBranch = false;
        o.convBranches = 0;
        norm = register_module("norm", std::make_shared<MobileOneBlock>(o));
        o.scaleBranch = true;
        o.convBranches = 1;
        mixer = register_module("mixer", std::make_shared<MobileOneBlock>(o));
        // The shape [dim, 1, 1] lines up with the channel axis of a [B, dim, H, W] map and gives
        // one factor per channel.
        layerScale = register_parameter("layer_scale", torch::full({dim, 1, 1}, 1e-5));
    }
    Tensor forward(const Tensor& x) override
    {
        if (reparam)
            return runConv(reparam, x);
        return x + layerScale * (mixer->forward(x) - norm->forward(x));
    }
    void fold() override
    {
        if (reparam)
            return;
        const Tensor id = mixer->identity();
        // Both inner blocks must be folded before the lines below, which read their reparam
        // weights, and can be dropped only after that.
        mixer->fold();
        norm->fold();
        // This is the forward formula with kernels in place of maps: x becomes the identity
        // kernel. With a scale of 0.1 and centre values of 3 in mixer and 1 in norm, the centre
        // becomes 1 + 0.1 · 2 = 1.2. The extra last dimension makes the scale [dim, 1, 1, 1], so
        // that it meets the output channels and not the second axis.
        const Tensor w = id + layerScale.unsqueeze(-1) * (mixer->reparam->weight - norm->reparam->weight);
        // The identity adds no constant, so the bias comes from the two inner blocks alone.
        // squeeze brings the scale to [dim], the shape of the biases.
        const Tensor b = layerScale.squeeze() * (mixer->reparam->bias - norm->reparam->bias);
        reparam = register_module("reparam_conv", foldedConv(w, b, dim, 1, kh / 2, kw / 2, dim));
        unregister_module("norm");
        unregister_module("mixer");
        norm.reset();
        mixer.reset();
    }
};

// Depthwise conv-BN, then a 1×1 expansion with GELU and a 1×1 projection.
struct ConvFFN : Block {
    std::shared_ptr<ConvBn> conv;
    tnn::Conv2d folded{nullptr};
    tnn::Conv2d fc1{nullptr}, fc2{nullptr};
    int64_t dim, kh, kw;

    ConvFFN(int64_t d, int64_t hidden, int64_t kernelH, int64_t kernelW) : dim(d), kh(kernelH), kw(kernelW)
    {
        conv = register_module("conv", std::make_shared<ConvBn>(dim, dim, kh, kw, 1, kh / 2, kw / 2, dim));
        fc1 = register_module("fc1", makeConv(dim, hidden, 1, 1, 1, 0, 0, 1, true));
        fc2 = register_module("fc2", makeConv(hidden, dim, 1, 1, 1, 0, 0, 1, true));
    }
    Tensor forward(const Tensor& x) override
    {
        // The batch norm sits inside conv, so after folding the one convolution stands for both
        // layers.
        Tensor y = folded ? runConv(folded, x) : conv->forward(x);
        Tensor hidden = runConv(fc1, y);
        return runConv(fc2, torch::gelu_(hidden));
    }
    void fold() override
    {
        if (folded)
            return;
        auto [k, b] = conv->fused();
        // The folded layer takes over the name "conv", and torch refuses a second submodule under
        // a name in use, so the old one has to leave first. Its fused kernel and bias are already
        // computed at this point.
        unregister_module("conv");
        conv.reset();
        folded = register_module("conv", foldedConv(k, b, dim, 1, kh / 2, kw / 2, dim));
    }
};

struct RepMixerBlock : Block {
    std::shared_ptr<RepMixer> tokenMixer;
    std::shared_ptr<ConvFFN> ffn;
    Tensor layerScale;
    RepMixerBlock(int64_t dim, int64_t kh, int64_t kw, int64_t hidden)
    {
        tokenMixer = register_module("token_mixer", std::make_shared<RepMixer>(dim, kh, kw));
        // Image blocks get a 7×7 window here whatever their mixer uses. A text block, recognized
        // by its height of 1, keeps its own width, so 1×11 stays 1×11.
        ffn = register_module("convffn", std::make_shared<ConvFFN>(dim, hidden, kh == 1 ? 1 : 7, kh == 1 ? kw : 7));
        layerScale = register_parameter("layer_scale", torch::full({dim, 1, 1}, 1e-5));
    }
    bool scaleFolded = false;
    Tensor forward(const Tensor& x) override
    {
        Tensor y = tokenMixer->forward(x);
        // Once folded, fc2 already contains the layer scale. The sum is written into the fresh
        // result of ffn; y itself is still needed as the other operand.
        if (scaleFolded)
            return ffn->forward(y).add_(y);
        return y + layerScale * ffn->forward(y);
    }
    void fold() override
    {
        tokenMixer->fold();
        ffn->fold();
        // Unlike the folds above, this one multiplies weights in place and leaves no new layer to
        // test for, so the flag keeps the scale from being applied again.
        if (!scaleFolded) {
            scaleOutputChannels(ffn->fc2, layerScale.flatten());
            scaleFolded = true;
        }
    }
};

// Self-attention over the positions of a feature map, 32 channels per head.
struct ImageAttention : Block {
    tnn::Linear qkv{nullptr}, proj{nullptr};
    int64_t heads;
    bool channelsFirst = false; // set by folding: the unfolded tower keeps the reference layout
    // The heads follow from the width: 512 channels give 16 heads of 32.
    explicit ImageAttention(int64_t dim) : heads(dim / 32)
    {
        qkv = register_module("qkv", tnn::Linear(tnn::LinearOptions(dim, dim * 3).bias(false)));
        proj = register_module("proj", tnn::Linear(dim, dim));
    }
    Tensor forward(const Tensor& x) override
    {
        const int64_t B = x.size(0), C = x.size(1), H = x.size(2), W = x.size(3), N = H * W;
        if (channelsFirst && x.scalar_type() == torch::kFloat) {
            // Channels first throughout, the projections as 1×1 convolutions:
            // q, k and v come out as [B, heads, C / heads, N] and the heads'
            // outputs as the channels of a map, with no transposed copies.
            Tensor parts = pointwiseConv2d(x, qkv->weight, Tensor()).view({B, 3, heads, C / heads, N});
            // The projection's 3 · C outputs hold all of q, then all of k, then all of v, so the
            // view's second axis picks one of the three.
            Tensor q = parts.select(1, 0), k = parts.select(1, 1), v = parts.select(1, 2);
            // q and k hold one position per column, so qᵀ · k is an N×N table of positions against
            // positions; an 8×8 map gives 64×64. Softmax over the last axis makes the weights of
            // each querying position add up to 1.
            Tensor attn = torch::softmax(torch::matmul(q.transpose(-2, -1) * std::pow(double(C / heads), -0.5), k), -1);
            // v also has positions as columns, so it is multiplied by the transposed table from
            // the right. This is the transpose of attn · v in the path below, and both paths give
            // the same map up to rounding.
            return pointwiseConv2d(torch::matmul(v, attn.transpose(-2, -1)).reshape({B, C, H, W}), proj->weight,
                                   proj->bias);
        }
        // Linear layers work on the last dimension, so the map becomes [B, N, C] here and is
        // turned back at the end.
        Tensor t = x.flatten(2).transpose(-2, -1);
        // The permutation moves the axis of three to the front, so that parts[0] is q with the
        // shape [B, heads, N, C / heads], and likewise k and v.
        Tensor parts = qkv(t).reshape({B, N, 3, heads, C / heads}).permute({2, 0, 3, 1, 4});
        Tensor q = parts[0], k = parts[1], v = parts[2];
        Tensor attn = torch::softmax(torch::matmul(q * std::pow(double(C / heads), -0.5), k.transpose(-2, -1)), -1);
        Tensor out = proj(torch::matmul(attn, v).transpose(1, 2).reshape({B, N, C}));
        return out.transpose(-2, -1).reshape({B, C, H, W});
    }
};

struct AttentionBlock : Block {
    tnn::BatchNorm2d norm{nullptr};
    std::shared_ptr<ImageAttention> attention;
    std::shared_ptr<ConvFFN> ffn;
    Tensor layerScale1, layerScale2;
    AttentionBlock(int64_t dim, int64_t hidden)
    {
        norm = register_module("norm", tnn::BatchNorm2d(tnn::BatchNorm2dOptions(dim).eps(kBatchNormEps)));
        attention = register_module("token_mixer", std::make_shared<ImageAttention>(dim));
        ffn = register_module("convffn", std::make_shared<ConvFFN>(dim, hidden, 7, 7));
        layerScale1 = register_parameter("layer_scale_1", torch::full({dim, 1, 1}, 1e-5));
        layerScale2 = register_parameter("layer_scale_2", torch::full({dim, 1, 1}, 1e-5));
    }
    bool scalesFolded = false;
    Tensor forward(const Tensor& x) override
    {
        if (scalesFolded) {
            // x belongs to the caller, so the sum goes into the result of attention and not into
            // x.
            Tensor y = attention->forward(norm(x)).add_(x);
            return ffn->forward(y).add_(y);
        }
        Tensor y = x + layerScale1 * attention->forward(norm(x));
        return y + layerScale2 * ffn->forward(y);
    }
    void fold() override
    {
        // The batch norm in front of the attention is not merged and keeps running as a layer of
        // its own; the one inside ffn disappears into its convolution.
        ffn->fold();
        attention->channelsFirst = true;
        if (!scalesFolded) {
            // Scaling the last linear layer of each branch scales the whole branch, which is why
            // the folded forward can leave both scales out.
            scaleOutputChannels(attention->proj, layerScale1.flatten());
            scaleOutputChannels(ffn->fc2, layerScale2.flatten());
            scalesFolded = true;
        }
    }
};

// Conditional positional encoding: x + depthwise 7×7 conv(x).
struct RepCPE : Block {
    tnn::Conv2d pe{nullptr};
    tnn::Conv2d reparam{nullptr};
    int64_t dim;
    explicit RepCPE(int64_t d) : dim(d) { pe = register_module("pe", makeConv(dim, dim, 7, 7, 1, 3, 3, dim, true)); }
    Tensor forward(const Tensor& x) override { return reparam ? runConv(reparam, x) : pe(x) + x; }
    void fold() override
    {
        if (reparam)
            return;
        // Adding 1 at the centre of each channel's own kernel stands for the "+ x" of the unfolded
        // forward, so the bias is taken over unchanged.
        reparam = register_module("reparam_conv",
                                  foldedConv(identityKernel(dim, dim, 7, 7) + pe->weight, pe->bias, dim, 1, 3, 3, dim));
        unregister_module("pe");
        pe = nullptr;
    }
};

// A large depthwise kernel with a parallel small one, then SE and GELU.
struct LargeKernelConv : Block {
    std::shared_ptr<ConvBn> large, small;
    std::shared_ptr<SqueezeExcite> se;
    tnn::Conv2d reparam{nullptr};
    int64_t in, stride, groups;
    LargeKernelConv(int64_t inChannels, int64_t out, int64_t s, bool useSE) : in(inChannels), stride(s), groups(inChannels)
    {
        if (useSE)
            se = register_module("se", std::make_shared<SqueezeExcite>(out, out / 4, "fc1", "fc2"));
        large = register_module("lkb_origin", std::make_shared<ConvBn>(in, out, 7, 7, stride, 3, 3, groups));
        small = register_module("small_conv", std::make_shared<ConvBn>(in, out, 3, 3, stride, 1, 1, groups));
    }
    Tensor forward(const Tensor& x) override
    {
        Tensor y = reparam ? runConv(reparam, x) : large->forward(x) + small->forward(x);
        if (se)
            y = se->forward(y);
        return torch::gelu_(y);
    }
    void fold() override
    {
        if (reparam)
            return;
        auto [k, b] = large->fused();
        auto [sk, sb] = small->fused();
        // Two zeros on each side bring the 3×3 kernel to the large window: 3 + 2 · 2 = 7. The
        // branches' paddings of 1 and 3 centre both windows on the same pixel, so the kernels can
        // be added for stride 2 as well.
        reparam = register_module("lkb_reparam",
                                  foldedConv(k + torch::constant_pad_nd(sk, {2, 2, 2, 2}), b + sb, in, stride, 3, 3, groups));
        unregister_module("lkb_origin");
        unregister_module("small_conv");
        large.reset();
        small.reset();
    }
};

// Blocks run in order.
struct BlockList {
    std::vector<std::shared_ptr<Block>> blocks;
    void add(std::shared_ptr<Block> block) { blocks.push_back(std::move(block)); }
    // Each result replaces x, so the order of the list is the order of computation, and a block
    // sees nothing but its predecessor's output.
    Tensor forward(Tensor x) const
    {
        for (const auto& b : blocks)
            x = b->forward(x);
        return x;
    }
    void fold() const
    {
        for (const auto& b : blocks)
            b->fold();
    }
};

std::shared_ptr<Block> makeStage(const std::function<void(BlockList&)>& fill)
{
    // Its children are named 0, 1, … like the entries of a sequential list.
    struct ListStage : Block {
        BlockList items;
        Tensor forward(const Tensor& x) override { return items.forward(x); }
        void fold() override { items.fold(); }
    };
    auto stage = std::make_shared<ListStage>();
    fill(stage->items);
    // BlockList is not a torch module, so this loop is what makes the blocks' parameters visible
    // to named_parameters(). Without it they would neither be loaded nor written. The names follow
    // the order in which fill added the blocks.
    int index = 0;
    for (auto& b : stage->items.blocks)
        stage->register_module(std::to_string(index++), b);
    return stage;
}

// Holds the matrix and no forward: ImageTower does the pooling and the product. As a module of its
// own it gives the parameter the name head.proj.
struct GlobalPoolProjection : tnn::Module {
    Tensor proj;
    GlobalPoolProjection(int64_t in, int64_t out) { proj = register_parameter("proj", torch::randn({in, out}) * std::pow(double(in), -0.5)); }
};

// MCi0: a convolutional stem, four stages (RepMixer, RepMixer, RepMixer,
// attention) with patch embeddings between them, a widening conv and a
// pooled projection to 512 values.
struct ImageTower : tnn::Module {
    // The order of computation, apart from the names: each step is also registered in the module
    // tree, which the loader walks. A step left out here would be loaded but not run, and one left
    // unregistered would run with its random start values.
    std::vector<std::shared_ptr<Block>> steps;
    std::shared_ptr<MobileOneBlock> convExp;
    std::shared_ptr<GlobalPoolProjection> head;

    ImageTower()
    {
        const int64_t layers[] = {2, 6, 10, 2};
        const int64_t dims[] = {64, 128, 256, 512};
        // Read with the index of the stage an embedding leads to, so the embeddings into the third
        // and fourth stage get a squeeze-excite.
        const bool seDownsample[] = {false, false, true, true};

        auto stem = makeStage([](BlockList& s) {
            auto block = [](MobileOneOptions o) { return std::make_shared<MobileOneBlock>(o); };
            // The first two blocks halve the map, and each of the three later embeddings halves it
            // once more. An input side of 256, for example, goes to 64 after the stem and to 8 at
            // the attention stage.
            s.add(block({3, 64, 3, 3, 2, 1, 1, 1}));
            s.add(block({64, 64, 3, 3, 2, 1, 1, 64}));
            s.add(block({64, 64, 1, 1, 1, 0, 0, 1}));
        });
        register_module("patch_embed", stem);
        steps.push_back(stem);

        auto network = std::make_shared<tnn::Module>();
        // One counter numbers everything inside network, and the checkpoint's names depend on it:
        // the first three stages get 0, 2 and 4, the embeddings behind them 1, 3 and 5, the
        // positional encoding 6 and the last stage 7.
        int index = 0;
        for (int i = 0; i < 4; ++i) {
            const int64_t dim = dims[i];
            if (i == 3) {
                auto cpe = std::make_shared<RepCPE>(dim);
                network->register_module(std::to_string(index++), cpe);
                steps.push_back(cpe);
            }
            auto stage = makeStage([&](BlockList& s) {
                for (int64_t b = 0; b < layers[i]; ++b) {
                    if (i < 3)
                        s.add(std::make_shared<RepMixerBlock>(dim, 3, 3, dim * 3));
                    else
                        s.add(std::make_shared<AttentionBlock>(dim, dim * 3));
                }
            });
            network->register_module(std::to_string(index++), stage);
            steps.push_back(stage);
            if (i == 3)
                break;
            // This module adds just the level "proj" to the names, as in network.1.proj.0. The
            // steps run proj directly.
            auto embed = std::make_shared<tnn::Module>();
            auto proj = makeStage([&](BlockList& s) {
                // The large convolution is depthwise and doubles the channels while halving the
                // map; the 1×1 block after it is what mixes the channels.
                s.add(std::make_shared<LargeKernelConv>(dim, dims[i + 1], 2, seDownsample[i + 1]));
                s.add(std::make_shared<MobileOneBlock>(MobileOneOptions{dims[i + 1], dims[i + 1], 1, 1, 1, 0, 0, 1}));
            });
            embed->register_module("proj", proj);
            network->register_module(std::to_string(index++), embed);
            steps.push_back(proj);
        }
        register_module("network", network);

        // With 512 groups each input channel gives two output channels. As the widths differ, the
        // block has no skip branch.
        MobileOneOptions exp{512, 1024, 3, 3, 1, 1, 1, 512};
        exp.se = true;
        convExp = register_module("conv_exp", std::make_shared<MobileOneBlock>(exp));
        head = register_module("head", std::make_shared<GlobalPoolProjection>(1024, 512));
    }

    Tensor forward(Tensor x)
    {
        for (const auto& step : steps)
            x = step->forward(x);
        x = convExp->forward(x);
        // The mean over height and width leaves [B, 1024], and the product with the [1024, 512]
        // matrix gives one row of 512 per image.
        return torch::matmul(x.mean({2, 3}), head->proj);
    }
    void fold()
    {
        for (const auto& step : steps)
            step->fold();
        convExp->fold();
    }
};

// Pre-norm multi-head self-attention and feed-forward layer of the text tower.
struct TextTransformerLayer : Block {
    tnn::LayerNorm norm1{nullptr}, norm2{nullptr};
    tnn::Linear qkv{nullptr}, out{nullptr}, ffn1{nullptr}, ffn2{nullptr};
    int64_t heads;

    TextTransformerLayer(int64_t dim, int64_t hidden, int64_t h) : heads(h)
    {
        // The plain modules here and below exist for the names alone, such as
        // pre_norm_mha.1.qkv_proj.weight or pre_norm_ffn.4.weight. They have no forward; the
        // layers are called through the members.
        auto mha = register_module("pre_norm_mha", std::make_shared<tnn::Module>());
        norm1 = mha->register_module("0", tnn::LayerNorm(tnn::LayerNormOptions({dim}).eps(1e-5)));
        auto attention = mha->register_module("1", std::make_shared<tnn::Module>());
        qkv = attention->register_module("qkv_proj", tnn::Linear(dim, dim * 3));
        out = attention->register_module("out_proj", tnn::Linear(dim, dim));
        auto ffn = register_module("pre_norm_ffn", std::make_shared<tnn::Module>());
        norm2 = ffn->register_module("0", tnn::LayerNorm(tnn::LayerNormOptions({dim}).eps(1e-5)));
        ffn1 = ffn->register_module("1", tnn::Linear(dim, hidden));
        ffn2 = ffn->register_module("4", tnn::Linear(hidden, dim));
    }
    Tensor forward(const Tensor& x) override
    {
        const int64_t B = x.size(0), S = x.size(1), C = x.size(2);
        // Swapping axes 1 and 3 gives [B, heads, 3, S, C / heads], so q, k and v are picked along
        // axis 2.
        Tensor parts = qkv(norm1(x)).reshape({B, S, 3, heads, -1}).transpose(1, 3);
        // With 512 channels and 8 heads each head has 64, and the factor is 1 / √64 = 0.125. It
        // keeps the products from growing with the head's width.
        Tensor q = parts.select(2, 0) * std::pow(double(C / heads), -0.5);
        Tensor k = parts.select(2, 1), v = parts.select(2, 2);
        // No mask is applied, so each token attends to the whole sequence, to later tokens and
        // padding as well.
        Tensor attn = torch::softmax(torch::matmul(q, k.transpose(-1, -2)), -1);
        Tensor y = x + out(torch::matmul(attn, v).transpose(1, 2).reshape({B, S, -1}));
        return y + ffn2(torch::gelu(ffn1(norm2(y))));
    }
};

// The RepMixer block over a token sequence: [B, S, D] as a [B, D, 1, S] map.
struct TextRepMixerBlock : Block {
    std::shared_ptr<RepMixerBlock> block;
    // The inner block is not registered here. TextTower registers it directly under transformer,
    // so the wrapper adds no level to the parameter names.
    explicit TextRepMixerBlock(std::shared_ptr<RepMixerBlock> b) : block(std::move(b)) {}
    Tensor forward(const Tensor& x) override
    {
        // As a map of height 1 the sequence suits the 1×11 kernels, which mix each token with up
        // to five neighbours on either side. The channels have to move to the second axis for that
        // and back again for the transformer layers.
        return block->forward(x.permute({0, 2, 1}).unsqueeze(2)).squeeze(2).permute({0, 2, 1});
    }
    void fold() override { block->fold(); }
};

struct TextTower : tnn::Module {
    tnn::Embedding embedding{nullptr};
    Tensor positions;
    std::vector<std::shared_ptr<Block>> layers;
    tnn::LayerNorm finalNorm{nullptr};
    Tensor projection;

    TextTower()
    {
        const int64_t dim = 512;
        embedding = register_module("embedding_layer", tnn::Embedding(MobileClipEncoders::kVocabularySize, dim));
        auto outer = register_module("positional_embedding", std::make_shared<tnn::Module>());
        auto inner = outer->register_module("pos_embed", std::make_shared<tnn::Module>());
        // The two leading dimensions of 1 are part of the stored shape, which must match the
        // checkpoint; forward reshapes them away.
        positions = inner->register_parameter("pos_embed", torch::randn({1, 1, MobileClipEncoders::kContextLength, dim}) * 0.02);
        auto list = register_module("transformer", std::make_shared<tnn::Module>());
        auto mixerBlock = [&] {
            // The name is taken from layers.size() before the layer is added, so names and
            // positions agree: the mixer blocks are 0 and 5, the transformer layers between them 1
            // to 4.
            auto b = std::make_shared<RepMixerBlock>(dim, 1, 11, dim * 4);
            list->register_module(std::to_string(layers.size()), b);
            layers.push_back(std::make_shared<TextRepMixerBlock>(b));
        };
        mixerBlock();
        for (int i = 0; i < 4; ++i) {
            auto layer = std::make_shared<TextTransformerLayer>(dim, 2048, 8);
            list->register_module(std::to_string(layers.size()), layer);
            layers.push_back(layer);
        }
        mixerBlock();
        finalNorm = register_module("final_layer_norm", tnn::LayerNorm(tnn::LayerNormOptions({dim}).eps(1e-5)));
        projection = register_parameter("projection_layer", torch::randn({dim, 512}) * std::pow(double(dim), -0.5));
    }

    Tensor forward(const Tensor& tokens)
    {
        // The positions cover exactly kContextLength tokens and are shared by the rows of the
        // batch, so tokens must come as [B, kContextLength].
        Tensor x = embedding(tokens) + positions.reshape({1, MobileClipEncoders::kContextLength, -1});
        for (const auto& layer : layers)
            x = layer->forward(x);
        x = finalNorm(x);
        // The end token has the highest id of the sequence.
        Tensor picked = x.index({torch::arange(tokens.size(0)), tokens.argmax(-1)});
        // picked has one row of 512 per sequence, since the index pairs row b with the position of
        // that row's largest id: ids 9, 3, 40, 0 pick position 2.
        return torch::matmul(picked, projection);
    }
    void fold()
    {
        for (const auto& layer : layers)
            layer->fold();
    }
};

// Both prefixes serve loading and writeRandomCheckpoint alike, so a file written there can be read
// back.
constexpr char kImagePrefix[] = "image_encoder.model.";
constexpr char kTextPrefix[] = "text_encoder.";

using StateDict = std::map<std::string, Tensor>;

// Older naming of the squeeze-excite convolutions in some exports.
std::optional<Tensor> lookUp(const StateDict& dict, const std::string& key)
{
    // The exact name wins; the other naming is tried only when it is absent.
    if (auto it = dict.find(key); it != dict.end())
        return it->second;
    for (auto [from, to] : {std::pair{".se.fc1.", ".se.conv_reduce."}, std::pair{".se.fc2.", ".se.conv_expand."}}) {
        // For example, network.3.proj.0.se.fc1.weight is then looked for as
        // network.3.proj.0.se.conv_reduce.weight, with the image prefix in front of both.
        if (const auto at = key.find(from); at != std::string::npos) {
            std::string alt = key;
            alt.replace(at, std::strlen(from), to);
            if (auto it = dict.find(alt); it != dict.end())
                return it->second;
        }
    }
    return std::nullopt;
}

bool copyInto(tnn::Module& module, const std::string& prefix, const StateDict& dict, QString* error)
{
    torch::NoGradGuard noGrad;
    // Returns true when the walk may go on, which includes an optional entry that is absent. The
    // first false ends the whole copy and leaves the module partly filled, so the caller has to
    // discard it.
    auto copyOne = [&](const std::string& name, Tensor& target, bool optional) {
        const auto source = lookUp(dict, prefix + name);
        if (!source) {
            if (optional)
                return true;
            if (error)
                *error = QStringLiteral("The checkpoint has no %1.").arg(QString::fromStdString(prefix + name));
            return false;
        }
        // copy_ would stretch a smaller tensor to fit by broadcasting, so a wrong shape could pass
        // unnoticed without this test.
        if (source->sizes() != target.sizes()) {
            if (error)
                *error = QStringLiteral("The checkpoint's %1 has another shape.").arg(QString::fromStdString(prefix + name));
            return false;
        }
        // The values are converted to the tower's type, so a half precision checkpoint fills float
        // layers.
        target.copy_(source->to(target.dtype()));
        return true;
    };
    // The walk goes from the module to the dictionary. Entries the towers have no place for, such
    // as logit_scale, are passed over without an error.
    for (auto& p : module.named_parameters(true)) {
        if (!copyOne(p.key(), p.value(), false))
            return false;
    }
    for (auto& b : module.named_buffers(true)) {
        // The batch counters play no part in eval mode, so a checkpoint may lack them. The running
        // means and variances are buffers too, but they are required.
        const bool optional = b.key().size() >= 19 && b.key().ends_with("num_batches_tracked");
        if (!copyOne(b.key(), b.value(), optional))
            return false;
    }
    return true;
}

torch::ScalarType scalarType(TensorType type)
{
    switch (type) {
    case TensorType::Float32: return torch::kFloat;
    case TensorType::Float16: return torch::kHalf;
    case TensorType::BFloat16: return torch::kBFloat16;
    case TensorType::Float64: return torch::kDouble;
    case TensorType::Int64: return torch::kLong;
    case TensorType::Int32: return torch::kInt;
    }
    return torch::kFloat;
}

// The published checkpoint is a Python ordered dict, which torch's own C++
// unpickler turns into None; our reader understands it.
std::optional<StateDict> readCheckpoint(const QString& path, QString* error)
{
    const auto archive = StateDictArchive::open(path, error);
    if (!archive)
        return std::nullopt;
    StateDict dict;
    for (const auto& [name, t] : archive->tensors()) {
        // from_blob borrows the archive's memory without copying it. The const_cast only satisfies
        // its signature, as the storage is read and not written.
        const Tensor storage = torch::from_blob(const_cast<char*>(t.storage), {t.storageElements},
                                                torch::TensorOptions().dtype(scalarType(t.type)));
        // Sizes, strides and offset cut one tensor out of its storage. The clone owns its memory,
        // so the dictionary stays valid after the archive is destroyed at the end of this
        // function.
        dict[name] = storage.as_strided(t.sizes, t.strides, t.offset).clone();
    }
    return dict;
}

// Random values of plausible scale: BN statistics away from 0/1 and layer
// scales large enough that every folded branch shows in the output.
void randomize(tnn::Module& module)
{
    torch::NoGradGuard noGrad;
    for (auto& p : module.named_parameters(true)) {
        const std::string& name = p.key();
        Tensor& t = p.value();
        // The first match wins, so the order counts: head.proj and embedding_layer.weight also
        // have two dimensions and would otherwise reach the fan-in rule. That rule gives a [64, 3,
        // 3, 3] kernel, with 27 inputs per output, a deviation of 1 / √27 ≈ 0.19.
        if (name.ends_with("layer_scale") || name.ends_with("layer_scale_1") || name.ends_with("layer_scale_2"))
            t.uniform_(0.05, 0.3);
        else if (name.ends_with("bn.weight") || name.ends_with("rbr_skip.weight") || name.ends_with("norm.weight"))
            t.uniform_(0.5, 1.5);
        else if (name.ends_with(".bias"))
            t.normal_(0.0, 0.01);
        else if (name.ends_with("proj") || name.ends_with("projection_layer"))
            t.normal_(0.0, std::pow(double(t.size(0)), -0.5));
        else if (name.ends_with("embedding_layer.weight"))
            t.normal_(0.0, 1.0);
        else if (t.dim() >= 2 && !name.ends_with("pos_embed"))
            t.normal_(0.0, std::pow(double(t.numel() / t.size(0)), -0.5)); // unit gain over the fan-in
        else
            t.normal_(0.0, 0.1);
    }
    // The batch counters match neither name and keep their initial value.
    for (auto& b : module.named_buffers(true)) {
        if (b.key().ends_with("running_mean"))
            b.value().normal_(0.0, 0.01);
        else if (b.key().ends_with("running_var"))
            b.value().uniform_(0.5, 1.5);
    }
}

} // namespace

struct MobileClipEncoders::Towers {
    ImageTower image;
    TextTower text;
};

MobileClipEncoders::MobileClipEncoders(std::unique_ptr<Towers> towers) : m_towers(std::move(towers)) {}
// Defined after Towers because unique_ptr needs the complete type to delete it.
MobileClipEncoders::~MobileClipEncoders() = default;

std::unique_ptr<MobileClipEncoders> MobileClipEncoders::load(const QString& checkpointPath, const LoadOptions& options,
                                                             QString* error)
{
    const auto dict = readCheckpoint(checkpointPath, error);
    if (!dict)
        return nullptr;
    try {
        auto towers = std::make_unique<Towers>();
        if (!copyInto(towers->image, kImagePrefix, *dict, error) || !copyInto(towers->text, kTextPrefix, *dict, error))
            return nullptr;
        // Eval mode makes batch norm use its stored statistics, which is also what fuseBatchNorm
        // assumes. In training mode a result would depend on the other inputs of its batch.
        towers->image.eval();
        towers->text.eval();
        if (options.fold) {
            // Folding computes new weights from parameters; without the guard torch would record
            // that arithmetic for gradients.
            torch::NoGradGuard noGrad;
            towers->image.fold();
            towers->text.fold();
        }
        auto encoders = std::unique_ptr<MobileClipEncoders>(new MobileClipEncoders(std::move(towers)));
        // Passed on as given, since CallerThreads takes 0 or less as "leave the count alone". The
        // text count is settled here instead: threads = 2 gives 2, while 0 on a machine with 16
        // OpenMP threads gives 4.
        encoders->m_imageThreads = options.threads;
        // A query's matrices (77 tokens by 512 to 2048) split well over up to
        // 4 threads; beyond that the threads mostly wait on each other.
        encoders->m_textThreads = std::clamp(options.threads > 0 ? options.threads : omp_get_max_threads(), 1, 4);
        return encoders;
    } catch (const std::exception& e) {
        // Torch's messages can go on with a backtrace, so only the first line is kept.
        if (error)
            *error = QString::fromUtf8(e.what()).section(QLatin1Char('\n'), 0, 0);
        return nullptr;
    }
}


namespace {

// OpenMP threads of the calling thread for one forward pass. Thread counts are
// per calling thread, so a text query (small matrices: more threads only
// wait on each other) and an image batch running at the same time do not
// disturb each other.
class CallerThreads {
public:
    explicit CallerThreads(int threads)
    {
        at::internal::lazy_init_num_threads(); // torch's own once-per-thread setup first
        // Read after torch's setup, so the destructor restores the count torch settled on and not
        // an earlier one. A count of 0 or less changes nothing.
        m_previous = omp_get_max_threads();
        if (threads > 0)
            omp_set_num_threads(threads);
    }
    ~CallerThreads() { omp_set_num_threads(m_previous); }

private:
    int m_previous = 1;
};

// Counts a forward pass as under way while it lives.
class Running {
public:
    explicit Running(std::atomic<int>& count) : m_count(count) { m_count.fetch_add(1, std::memory_order_relaxed); }
    ~Running() { m_count.fetch_sub(1, std::memory_order_relaxed); }
    // The object counts itself, hence the − 1. The number is a snapshot: a pass that starts a
    // moment later is not seen. Relaxed order is enough because the count guards no other data.
    int others() const { return m_count.load(std::memory_order_relaxed) - 1; }

private:
    std::atomic<int>& m_count;
};

std::vector<std::vector<float>> rowsOf(const Tensor& output)
{
    // The rows are read through raw pointers, so the values have to be floats that lie next to
    // each other.
    const Tensor out = output.contiguous().to(torch::kFloat);
    std::vector<std::vector<float>> rows;
    for (int64_t i = 0; i < out.size(0); ++i) {
        const float* row = out[i].data_ptr<float>();
        rows.push_back(MobileClipEncoders::normalized(std::vector<float>(row, row + out.size(1))));
    }
    return rows;
}

// The rows of `tower` run on each of the batch's inputs alone, one input per
// OpenMP thread, each through the whole tower on its own: no thread waits on
// the others between layers (a team over the whole batch meets at a barrier
// after every operation, and beside other passes that take every core each
// barrier waits on a thread the scheduler has not run yet), and one input's
// activations are reused from the heap where a batch's come as fresh pages
// from the system on every layer. Operations run inside the loop stay on
// their own thread (torch and OpenBLAS do not nest). Once *stop is raised no
// further input begins (a quit waits for one input per thread, not the
// batch); the inputs not run come back as empty rows.
template <typename Tower>
std::vector<std::vector<float>> rowsOneAtATime(Tower& tower, const Tensor& batch, const std::atomic<bool>* stop = nullptr)
{
    const int64_t count = batch.size(0);
    // Each input has its own slot, so the threads write without a lock. A slot that stays
    // undefined marks an input that was not run.
    std::vector<Tensor> outputs(static_cast<size_t>(count));
    // A grain size of 1 lets the range split down to single inputs. The team's size is the one the
    // caller set through CallerThreads.
    at::parallel_for(0, count, 1, [&](int64_t begin, int64_t end) {
        // Inference mode belongs to a thread, so the caller's guard does not reach the workers.
        c10::InferenceMode workerInference;
        for (int64_t i = begin; i < end && !(stop && stop->load(std::memory_order_relaxed)); ++i)
            outputs[size_t(i)] = tower.forward(batch.slice(0, i, i + 1));
    });
    // Undefined tensors cannot be concatenated, so the finished ones are converted one by one. Row
    // i still belongs to input i: if the third of four was not run, rows[2] is empty and the
    // others are filled.
    if (std::any_of(outputs.begin(), outputs.end(), [](const Tensor& t) { return !t.defined(); })) {
        std::vector<std::vector<float>> rows(outputs.size());
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].defined())
                rows[i] = rowsOf(outputs[i]).front();
        return rows;
    }
    return rowsOf(torch::cat(outputs));
}

} // namespace

std::vector<std::vector<float>> MobileClipEncoders::encodeImages(const std::vector<float>& pixels, int count) const
{
    const size_t perImage = size_t(3) * kImageSize * kImageSize;
    // The sign is tested before count is converted to size_t, where a negative value would become
    // huge. A buffer of the wrong length gives an empty list and no error.
    if (count <= 0 || pixels.size() != perImage * size_t(count))
        return {};
    c10::InferenceMode inference;
    const Running running(m_running);
    CallerThreads threads(m_imageThreads);
    // The tensor borrows the caller's vector, whose values must lie image after image and plane
    // after plane. For the same reason no layer may work in place on the tower's input.
    const Tensor input = torch::from_blob(const_cast<float*>(pixels.data()), {count, 3, kImageSize, kImageSize});
    return rowsOneAtATime(m_towers->image, input);
}

std::vector<float> MobileClipEncoders::encodeImageOnThisThread(const std::vector<float>& pixels) const
{
    if (pixels.size() != size_t(3) * kImageSize * kImageSize)
        return {};
    c10::InferenceMode inference;
    const Running running(m_running);
    // Keeps each operation on the calling thread, so callers can run several of these side by side
    // without each starting a team.
    CallerThreads threads(1);
    const Tensor input = torch::from_blob(const_cast<float*>(pixels.data()), {1, 3, kImageSize, kImageSize});
    return rowsOf(m_towers->image.forward(input)).front();
}

std::vector<float> MobileClipEncoders::encodeText(const std::vector<int32_t>& tokens) const
{
    if (tokens.size() != size_t(kContextLength))
        return {};
    c10::InferenceMode inference;
    // A query's small matrices gain from a team of threads only on idle
    // cores. Beside other passes (the analysis's, the label prompts') every
    // core is taken, the team's many short barriers wait on threads the
    // scheduler cannot give them, and its spinning slows the other passes
    // too: the query then runs on the calling thread alone, in about twice
    // its time on idle cores and far below a starved team's.
    const Running running(m_running);
    CallerThreads threads(running.others() > 0 ? 1 : m_textThreads);
    // The ids are widened to int64 and then clamped, so each one is a valid row of the embedding
    // table: −1 becomes 0, and an id past the end becomes the last one.
    const Tensor ids = torch::from_blob(const_cast<int32_t*>(tokens.data()), {1, kContextLength}, torch::kInt32)
                           .to(torch::kLong)
                           .clamp(0, kVocabularySize - 1);
    return rowsOf(m_towers->text.forward(ids)).front();
}

std::vector<std::vector<float>> MobileClipEncoders::encodeTexts(const std::vector<int32_t>& tokens, int count,
                                                                const std::atomic<bool>* stop) const
{
    if (count <= 0 || tokens.size() != size_t(kContextLength) * size_t(count))
        return {};
    c10::InferenceMode inference;
    const Running running(m_running);
    // The texts are shared out one per thread, so the image count applies here; the limit of 4 is
    // for a team working on a single query.
    CallerThreads threads(m_imageThreads);
    const Tensor ids = torch::from_blob(const_cast<int32_t*>(tokens.data()), {count, kContextLength}, torch::kInt32)
                           .to(torch::kLong)
                           .clamp(0, kVocabularySize - 1);
    // If stop is raised, the list still has count entries, and the caller has to check each for
    // being empty.
    return rowsOneAtATime(m_towers->text, ids, stop);
}

bool MobileClipEncoders::writeRandomCheckpoint(const QString& path, uint64_t seed, QString* error)
{
    try {
        // Building the towers draws random numbers as well, so the seed is set before them; the
        // same seed then gives the same values.
        torch::manual_seed(seed);
        Towers towers;
        // The towers are left unfolded, so the names written are those that load looks for.
        randomize(towers.image);
        randomize(towers.text);
        std::vector<StateDictArchive::Entry> entries;
        auto put = [&entries](const std::string& name, const Tensor& value) {
            // The bytes are copied straight from memory below, which needs the values without gaps
            // and in order.
            const Tensor t = value.detach().contiguous();
            const bool isLong = t.scalar_type() == torch::kLong;
            const Tensor data = isLong ? t : t.to(torch::kFloat);
            // QByteArray copies the bytes, so an entry does not depend on the temporary tensors.
            entries.push_back({name, isLong ? TensorType::Int64 : TensorType::Float32, t.sizes().vec(),
                               QByteArray(static_cast<const char*>(data.data_ptr()), qsizetype(data.nbytes()))});
        };
        auto putModule = [&put](tnn::Module& module, const std::string& prefix) {
            for (const auto& p : module.named_parameters(true))
                put(prefix + p.key(), p.value());
            for (const auto& b : module.named_buffers(true))
                put(prefix + b.key(), b.value());
        };
        putModule(towers.image, kImagePrefix);
        putModule(towers.text, kTextPrefix);
        // A single value without dimensions, ln(1 / 0.07) ≈ 2.66. Neither tower has a parameter of
        // this name.
        put("logit_scale", torch::tensor(float(std::log(1.0 / 0.07))));
        if (!StateDictArchive::write(path, entries, error))
            return false;
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what()).section(QLatin1Char('\n'), 0, 0);
        return false;
    }
}

} // namespace kovi::analysis
