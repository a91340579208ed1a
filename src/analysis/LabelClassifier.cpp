/*
 * Scores an image vector against one text vector per label and turns each similarity into a
 * confidence. prepare() has to succeed first: it loads the label vectors from the cache file or
 * has the model encode them, then publishes them as one shared, unchanging block. classify() takes
 * a pointer to that block and works without a lock. Row i of the block belongs to label i of the
 * list, so the list's order ties the vectors, the cache and the answers together.
 */
#include "LabelClassifier.h"

#include "clip/ClipModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace kovi::analysis {

namespace {

constexpr char kMagic[4] = {'K', 'L', 'V', '1'};

QStringList readLabelList()
{
    QStringList out;
    QFile f(QStringLiteral(":/kovi/analysis/labels.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Blank lines and lines starting with # are not labels and take no row.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            out.append(line);
    }
    return out;
}

QByteArray labelListDigest()
{
    // Cached rows are matched to labels by position, so the digest has to change when a label is
    // added, renamed or moved.
    return QCryptographicHash::hash(LabelClassifier::labelNames().join(QLatin1Char('\n')).toUtf8(),
                                    QCryptographicHash::Sha256);
}

QString promptFor(const QString& label)
{
    // The label "traffic_light" becomes "a photo of traffic light".
    return QStringLiteral("a photo of ") + QString(label).replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

LabelClassifier::LabelClassifier(ClipModel* model, QString cacheFolder, QString modelFile)
    : m_model(model), m_cacheFolder(std::move(cacheFolder)), m_modelFile(std::move(modelFile))
{
}

float LabelClassifier::confidenceForSimilarity(float similarity)
{
    // A similarity of 0.30 gives 1 / (1 + exp(-2)), about 0.88.
    return 1.0f / (1.0f + std::exp(-(similarity - kCenter) * kSteepness));
}

const QStringList& LabelClassifier::labelNames()
{
    static const QStringList names = readLabelList();
    return names;
}

QString LabelClassifier::cacheFilePath()
{
    // May wait for a running prepare(), which holds this mutex to its end, and may hash the whole
    // model file itself.
    QMutexLocker lock(&m_prepareMutex);
    return cacheFilePathLocked();
}

QString LabelClassifier::cacheFilePathLocked(const std::atomic<bool>* stop)
{
    // An unset digest means not hashed yet; an empty one means the model file could not be read,
    // which is remembered and not tried again.
    if (!m_digest) {
        // Hundreds of MB: read in pieces, giving up (and trying again next
        // time) once *stop is raised, so that a quit does not wait for it.
        QFile model(m_modelFile);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (m_modelFile.isEmpty() || !model.open(QIODevice::ReadOnly)) {
            m_digest = QString();
        } else {
            QByteArray piece(1 << 20, Qt::Uninitialized);
            qint64 got = 0;
            while (!(stop && stop->load()) && (got = model.read(piece.data(), piece.size())) > 0)
                hash.addData(QByteArrayView(piece.constData(), got));
            if (stop && stop->load())
                return {};
            m_digest = got < 0 ? QString() : QString::fromLatin1(hash.result().toHex());
        }
    }
    if (m_cacheFolder.isEmpty() || m_digest->isEmpty())
        return {};
    return QDir(m_cacheFolder).filePath(QStringLiteral("label-vectors-%1.bin").arg(*m_digest));
}

LabelClassifier::VectorsPtr LabelClassifier::vectors() const
{
    QMutexLocker lock(&m_vectorsMutex);
    return m_vectors;
}

bool LabelClassifier::isReady() const
{
    return vectors() != nullptr;
}

std::optional<QList<Label>> LabelClassifier::classify(const std::vector<float>& imageVector, int limit,
                                                      float minConfidence) const
{
    // This copy of the shared pointer keeps the rows alive for the whole loop.
    const VectorsPtr vectors = this->vectors();
    if (!vectors)
        return std::nullopt;
    QList<Label> out;
    // The product below reads as many floats from a row as the image vector has, so the lengths
    // must agree first.
    if (limit <= 0 || int(imageVector.size()) != vectors->dimension)
        return out;
    const QStringList& names = labelNames();
    std::vector<std::pair<float, int>> scored;
    for (int i = 0; i < names.size(); ++i) {
        const float* row = vectors->rows.data() + size_t(i) * size_t(vectors->dimension);
        // A plain dot product, which equals the cosine similarity when both vectors have unit
        // length.
        const float sim = std::inner_product(imageVector.begin(), imageVector.end(), row, 0.0f);
        const float confidence = confidenceForSimilarity(sim);
        // NaN is kept out because it would break the ordering the sort relies on.
        if (!std::isnan(confidence) && confidence >= minConfidence)
            scored.emplace_back(confidence, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < scored.size() && int(i) < limit; ++i)
        out.append({names[scored[i].second], scored[i].first});
    return out;
}

bool LabelClassifier::prepare(const std::atomic<bool>* stop)
{
    // A second caller waits here and then finds the vectors ready.
    QMutexLocker lock(&m_prepareMutex);
    if (isReady())
        return true;
    const QStringList& names = labelNames();
    if (!m_model || !m_model->isAvailable() || names.isEmpty())
        return false;
    VectorsPtr made = loadCache(stop);
    if (!made) {
        auto encoded = std::make_shared<Vectors>();
        encoded->dimension = m_model->dimension();
        encoded->rows.reserve(size_t(names.size()) * size_t(encoded->dimension));
        // With 70 labels the batches hold 32, 32 and 6 prompts.
        for (qsizetype at = 0; at < names.size(); at += kBatchSize) {
            if (stop && stop->load())
                return false;
            QStringList prompts;
            for (const QString& label : names.mid(at, kBatchSize))
                prompts.append(promptFor(label));
            for (const auto& v : m_model->encodeTexts(prompts, stop)) {
                // One missing or wrongly sized vector ends the attempt, since skipping it would
                // shift the rows of all later labels.
                if (!v || int(v->size()) != encoded->dimension)
                    return false; // the model failed; the next arrival of the encoders tries again
                encoded->rows.insert(encoded->rows.end(), v->begin(), v->end());
            }
        }
        // Should the cache not be written, the vectors still serve from memory.
        writeCache(*encoded);
        made = std::move(encoded);
    }
    QMutexLocker publish(&m_vectorsMutex);
    m_vectors = std::move(made);
    return true;
}

// Cache file: "KLV1", the label list's SHA-256 (32 bytes), dimension and
// label count (little-endian 32-bit), then the vectors as little-endian floats.
LabelClassifier::VectorsPtr LabelClassifier::loadCache(const std::atomic<bool>* stop)
{
    const QString path = cacheFilePathLocked(stop);
    if (path.isEmpty())
        return nullptr;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = f.readAll();
    const qsizetype headerSize = 4 + 32 + 8;
    // The length is checked before any field is read. The digest fills bytes 4 to 35, the
    // dimension starts at 36, the count at 40 and the floats at 44.
    if (bytes.size() < headerSize || !bytes.startsWith(QByteArray(kMagic, 4)) || bytes.mid(4, 32) != labelListDigest())
        return nullptr;
    const int dimension = qFromLittleEndian<qint32>(bytes.constData() + 36);
    const int count = qFromLittleEndian<qint32>(bytes.constData() + 40);
    // The size must match exactly, which rejects a truncated file: 100 labels of dimension 512
    // need 44 + 512 × 100 × 4 = 204844 bytes.
    if (dimension != m_model->dimension() || count != labelNames().size()
        || bytes.size() != headerSize + qsizetype(dimension) * count * 4)
        return nullptr;
    auto vectors = std::make_shared<Vectors>();
    vectors->dimension = dimension;
    vectors->rows.resize(size_t(dimension) * size_t(count));
    for (size_t i = 0; i < vectors->rows.size(); ++i)
        vectors->rows[i] = qFromLittleEndian<float>(bytes.constData() + headerSize + i * 4);
    return vectors;
}

void LabelClassifier::writeCache(const Vectors& vectors)
{
    const QString path = cacheFilePathLocked();
    if (path.isEmpty() || !QDir().mkpath(m_cacheFolder))
        return;
    QByteArray bytes(kMagic, 4);
    bytes += labelListDigest();
    char buffer[4];
    qToLittleEndian<qint32>(vectors.dimension, buffer);
    bytes.append(buffer, 4);
    qToLittleEndian<qint32>(qint32(labelNames().size()), buffer);
    bytes.append(buffer, 4);
    for (const float v : vectors.rows) {
        qToLittleEndian<float>(v, buffer);
        bytes.append(buffer, 4);
    }
    // QSaveFile replaces the target only on commit, so an interrupted write leaves no half-written
    // cache under this name.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.commit();
    }
}

} // namespace kovi::analysis
