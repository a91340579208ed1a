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
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            out.append(line);
    }
    return out;
}

QByteArray labelListDigest()
{
    return QCryptographicHash::hash(LabelClassifier::labelNames().join(QLatin1Char('\n')).toUtf8(),
                                    QCryptographicHash::Sha256);
}

QString promptFor(const QString& label)
{
    return QStringLiteral("a photo of ") + QString(label).replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

LabelClassifier::LabelClassifier(ClipModel* model, QString cacheFolder, QString modelFile)
    : m_model(model), m_cacheFolder(std::move(cacheFolder)), m_modelFile(std::move(modelFile))
{
}

float LabelClassifier::confidenceForSimilarity(float similarity)
{
    return 1.0f / (1.0f + std::exp(-(similarity - kCenter) * kSteepness));
}

const QStringList& LabelClassifier::labelNames()
{
    static const QStringList names = readLabelList();
    return names;
}

QString LabelClassifier::cacheFilePath()
{
    QMutexLocker lock(&m_mutex);
    return cacheFilePathLocked();
}

QString LabelClassifier::cacheFilePathLocked()
{
    if (!m_digest) {
        m_digest = QString();
        QFile model(m_modelFile);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!m_modelFile.isEmpty() && model.open(QIODevice::ReadOnly) && hash.addData(&model))
            m_digest = QString::fromLatin1(hash.result().toHex());
    }
    if (m_cacheFolder.isEmpty() || m_digest->isEmpty())
        return {};
    return QDir(m_cacheFolder).filePath(QStringLiteral("label-vectors-%1.bin").arg(*m_digest));
}

QList<Label> LabelClassifier::classify(const std::vector<float>& imageVector, int limit, float minConfidence)
{
    QList<Label> out;
    if (limit <= 0 || !ensureTextVectors() || int(imageVector.size()) != m_dimension)
        return out;
    const QStringList& names = labelNames();
    std::vector<std::pair<float, int>> scored;
    for (int i = 0; i < names.size(); ++i) {
        const float* row = m_textVectors.data() + size_t(i) * size_t(m_dimension);
        const float sim = std::inner_product(imageVector.begin(), imageVector.end(), row, 0.0f);
        const float confidence = confidenceForSimilarity(sim);
        if (!std::isnan(confidence) && confidence >= minConfidence)
            scored.emplace_back(confidence, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < scored.size() && int(i) < limit; ++i)
        out.append({names[scored[i].second], scored[i].first});
    return out;
}

bool LabelClassifier::ensureTextVectors()
{
    QMutexLocker lock(&m_mutex);
    if (m_loaded)
        return true;
    if (!m_model || !m_model->isAvailable() || labelNames().isEmpty())
        return false;
    if (loadCache())
        return m_loaded = true;

    const int dimension = m_model->dimension();
    std::vector<float> vectors;
    vectors.reserve(size_t(labelNames().size()) * size_t(dimension));
    for (const QString& label : labelNames()) {
        const auto v = m_model->encodeText(promptFor(label));
        if (!v || int(v->size()) != dimension)
            return false; // the model failed; try again with the next image
        vectors.insert(vectors.end(), v->begin(), v->end());
    }
    m_dimension = dimension;
    m_textVectors = std::move(vectors);
    writeCache();
    return m_loaded = true;
}

// Cache file: "KLV1", the label list's SHA-256 (32 bytes), dimension and
// label count (little-endian 32-bit), then the vectors as little-endian floats.
bool LabelClassifier::loadCache()
{
    const QString path = cacheFilePathLocked();
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    const qsizetype headerSize = 4 + 32 + 8;
    if (bytes.size() < headerSize || !bytes.startsWith(QByteArray(kMagic, 4)) || bytes.mid(4, 32) != labelListDigest())
        return false;
    const int dimension = qFromLittleEndian<qint32>(bytes.constData() + 36);
    const int count = qFromLittleEndian<qint32>(bytes.constData() + 40);
    if (dimension != m_model->dimension() || count != labelNames().size()
        || bytes.size() != headerSize + qsizetype(dimension) * count * 4)
        return false;
    m_textVectors.resize(size_t(dimension) * size_t(count));
    for (size_t i = 0; i < m_textVectors.size(); ++i)
        m_textVectors[i] = qFromLittleEndian<float>(bytes.constData() + headerSize + i * 4);
    m_dimension = dimension;
    return true;
}

void LabelClassifier::writeCache()
{
    const QString path = cacheFilePathLocked();
    if (path.isEmpty() || !QDir().mkpath(m_cacheFolder))
        return;
    QByteArray bytes(kMagic, 4);
    bytes += labelListDigest();
    char buffer[4];
    qToLittleEndian<qint32>(m_dimension, buffer);
    bytes.append(buffer, 4);
    qToLittleEndian<qint32>(qint32(labelNames().size()), buffer);
    bytes.append(buffer, 4);
    for (const float v : m_textVectors) {
        qToLittleEndian<float>(v, buffer);
        bytes.append(buffer, 4);
    }
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.commit();
    }
}

} // namespace kovi::analysis
