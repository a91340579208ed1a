/*
 * Reads named tensors from an uncompressed ZIP checkpoint with a pickle inside, and writes such
 * archives. To read, open maps the file, readZipDirectory finds where the entries' data lies,
 * Unpickler runs the pickle on its own stack and memo, and collectTensors gathers the tensors from
 * the resulting dict; their data is addressed inside the mapping, not copied. To write,
 * statePickle emits the pickle and ZipWriter stores it with one data entry per tensor. The storage
 * keys in the pickle and the numbers in the entry names must agree.
 */
#include "StateDictArchive.h"

#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace kovi::analysis {

// The reader uses these widths to check a storage's length and the writer to turn bytes into an
// element count, so a new tensor type needs a width here and a name in both storageType and
// storageName.
int ArchiveTensor::elementSize(TensorType type)
{
    switch (type) {
    case TensorType::Float16:
    case TensorType::BFloat16:
        return 2;
    case TensorType::Float32:
    case TensorType::Int32:
        return 4;
    case TensorType::Float64:
    case TensorType::Int64:
        return 8;
    }
    return 4;
}

namespace {

// ---- ZIP directory ----------------------------------------------------------

struct ZipEntry {
    quint64 dataOffset = 0;
    quint64 size = 0;
};

// A view of the mapped file that owns nothing. `u` and `at` do no checking of their own, so a
// caller must first know from `has` that the range exists.
class Bytes {
public:
    Bytes(const uchar* data, quint64 size) : m_data(data), m_size(size) {}
    // Written as a subtraction so that a huge `n` cannot wrap around: with a size of 100 and `at`
    // 90, an `n` of 11 is compared with 10 and refused.
    bool has(quint64 at, quint64 n) const { return at <= m_size && n <= m_size - at; }
    // Little-endian, built from the highest byte down: the bytes 50 4B 05 06 give 0x06054b50. It
    // also works at unaligned offsets.
    quint64 u(quint64 at, int n) const
    {
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | m_data[at + quint64(i)];
        return v;
    }
    const uchar* at(quint64 offset) const { return m_data + offset; }
    quint64 size() const { return m_size; }

private:
    const uchar* m_data;
    quint64 m_size;
};

std::optional<std::map<std::string, ZipEntry>> readZipDirectory(const Bytes& b, QString* why)
{
    // The end-of-central-directory record sits in the last 64 KiB.
    qint64 eocd = -1;
    // The record has 22 fixed bytes and a comment of at most 65,535, together 65,557. In a file of
    // 100,000 bytes the search runs backwards from 99,978 to 34,443.
    const quint64 lowest = b.size() > 65557 ? b.size() - 65557 : 0;
    for (quint64 p = b.size() >= 22 ? b.size() - 22 : 0; b.size() >= 22 && p + 1 > lowest; --p) {
        if (b.u(p, 4) == 0x06054b50) {
            eocd = qint64(p);
            break;
        }
        // `p` is unsigned, so the decrement after zero would wrap to a huge offset; the loop has
        // to leave first.
        if (p == 0)
            break;
    }
    if (eocd < 0) {
        *why = QStringLiteral("not a ZIP archive");
        return std::nullopt;
    }
    quint64 count = b.u(quint64(eocd) + 10, 2);
    quint64 dirOffset = b.u(quint64(eocd) + 16, 4);
    // Filled-up 16 or 32-bit fields mean that the real values are in the ZIP64 record. Its locator
    // is the 20 bytes right before this record and holds the ZIP64 record's offset at byte 8.
    if ((count == 0xFFFF || dirOffset == 0xFFFFFFFF) && eocd >= 20 && b.u(quint64(eocd) - 20, 4) == 0x07064b50) {
        const quint64 eocd64 = b.u(quint64(eocd) - 20 + 8, 8);
        if (!b.has(eocd64, 56) || b.u(eocd64, 4) != 0x06064b50) {
            *why = QStringLiteral("broken ZIP64 directory");
            return std::nullopt;
        }
        count = b.u(eocd64 + 32, 8);
        dirOffset = b.u(eocd64 + 48, 8);
    }
    std::map<std::string, ZipEntry> entries;
    quint64 p = dirOffset;
    // `count` comes from the file, but each round first checks that a 46-byte header is present,
    // so an exaggerated count ends in an error once the headers run out.
    for (quint64 i = 0; i < count; ++i) {
        if (!b.has(p, 46) || b.u(p, 4) != 0x02014b50) {
            *why = QStringLiteral("broken ZIP directory");
            return std::nullopt;
        }
        const quint64 method = b.u(p + 10, 2);
        quint64 size = b.u(p + 24, 4);
        const quint64 nameLength = b.u(p + 28, 2), extraLength = b.u(p + 30, 2), commentLength = b.u(p + 32, 2);
        quint64 local = b.u(p + 42, 4);
        if (!b.has(p + 46, nameLength + extraLength + commentLength)) {
            *why = QStringLiteral("broken ZIP directory");
            return std::nullopt;
        }
        const std::string name(reinterpret_cast<const char*>(b.at(p + 46)), nameLength);
        // ZIP64 sizes and offsets live in extra field 0x0001.
        for (quint64 e = p + 46 + nameLength; e + 4 <= p + 46 + nameLength + extraLength;) {
            // The extra data is a chain of records, each with a 2-byte id, a 2-byte length and
            // then its content; unknown ids are stepped over by their length.
            const quint64 id = b.u(e, 2), length = b.u(e + 2, 2);
            if (id == 0x0001) {
                // The record holds just those values whose 32-bit field is filled up, in the order
                // uncompressed size, compressed size, offset. For a small entry beyond 4 GiB only
                // the offset is there, so `f` must advance for a value only when its field says it
                // is present.
                quint64 f = e + 4;
                if (size == 0xFFFFFFFF && f + 8 <= e + 4 + length) {
                    size = b.u(f, 8); // uncompressed size first
                    f += 8;
                }
                // The compressed size is not needed, but it has to be skipped to reach the offset.
                if (b.u(p + 20, 4) == 0xFFFFFFFF && f + 8 <= e + 4 + length)
                    f += 8;
                if (local == 0xFFFFFFFF && f + 8 <= e + 4 + length)
                    local = b.u(f, 8);
            }
            e += 4 + length;
        }
        // Tensors are used where they lie in the file, which works for stored entries only.
        if (method != 0) {
            *why = QStringLiteral("compressed ZIP entries are not supported");
            return std::nullopt;
        }
        if (!b.has(local, 30) || b.u(local, 4) != 0x04034b50) {
            *why = QStringLiteral("broken ZIP entry");
            return std::nullopt;
        }
        // The name and extra lengths are read again from the local header because they may differ
        // from the directory's; padding before the data is often found only there. The size is the
        // directory's, as a local header may leave it at zero.
        const quint64 data = local + 30 + b.u(local + 26, 2) + b.u(local + 28, 2);
        if (!b.has(data, size)) {
            *why = QStringLiteral("truncated ZIP entry");
            return std::nullopt;
        }
        // If a name occurs twice, the later directory entry replaces the earlier one.
        entries[name] = ZipEntry{data, size};
        p += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// ---- Pickle -----------------------------------------------------------------

struct PyValue;
using PyRef = std::shared_ptr<PyValue>;

// One value on the pickle's stack, with a field for each form it can take. Fields that a kind does
// not use keep their zero or empty defaults, so reading `i` of a string gives 0 and `s` of a
// number gives an empty string.
struct PyValue {
    enum class Kind { None, Bool, Int, Float, String, Tuple, List, Dict, Global, Storage, Tensor };
    Kind kind = Kind::None;
    // Holds integers and also booleans, as 0 or 1.
    int64_t i = 0;
    double f = 0;
    std::string s, s2;          // string; global module and name
    std::vector<PyRef> items;   // tuple and list items; dict keys and values alternating
    ArchiveTensor tensor;       // storage (type, bytes, elements) or tensor

    static PyRef make(Kind k)
    {
        auto v = std::make_shared<PyValue>();
        v->kind = k;
        return v;
    }
};

// The inverse of storageName. A name outside the table gives nullopt, which makes the unpickler
// reject the archive.
std::optional<TensorType> storageType(const std::string& name)
{
    static const std::pair<const char*, TensorType> types[] = {
        {"FloatStorage", TensorType::Float32}, {"HalfStorage", TensorType::Float16},
        {"BFloat16Storage", TensorType::BFloat16}, {"DoubleStorage", TensorType::Float64},
        {"LongStorage", TensorType::Int64}, {"IntStorage", TensorType::Int32}};
    for (const auto& [n, t] : types) {
        if (name == n)
            return t;
    }
    return std::nullopt;
}

// A small stack machine for the pickle opcodes a state dict needs. Values are shared pointers, so
// the memo, the stack and containers can refer to the same object, and an item added to a memoized
// list or dict is seen through all of them. It keeps references to the file view and ZIP map,
// which must outlive it.
class Unpickler {
public:
    Unpickler(const Bytes& file, const std::map<std::string, ZipEntry>& zip, std::string prefix, const ZipEntry& pickle)
        : m_file(file), m_zip(zip), m_prefix(std::move(prefix)), m_p(pickle.dataOffset),
          m_end(pickle.dataOffset + pickle.size)
    {
    }

    // A pickle can make a list or dict hold itself (through the memo); the
    // values are let go of here so that such cycles do not outlive reading.
    ~Unpickler()
    {
        for (const PyRef& v : m_made)
            v->items.clear();
    }

    PyRef run(QString* why)
    {
        // Helpers at any depth report trouble by throwing a QString; it is caught here and becomes
        // a null result with the text in `why`.
        try {
            return loop();
        } catch (const QString& e) {
            *why = e;
            return nullptr;
        }
    }

private:
    [[noreturn]] void fail(const QString& what) { throw what; }
    // Values must be created here rather than with PyValue::make, so that the destructor knows
    // them and can break their cycles.
    PyRef make(PyValue::Kind kind)
    {
        PyRef v = PyValue::make(kind);
        m_made.push_back(v);
        return v;
    }
    void need(quint64 n)
    {
        if (m_p + n > m_end)
            fail(QStringLiteral("truncated pickle"));
    }
    quint64 read(int n)
    {
        need(quint64(n));
        const quint64 v = m_file.u(m_p, n);
        m_p += quint64(n);
        return v;
    }
    std::string readString(quint64 n)
    {
        need(n);
        std::string s(reinterpret_cast<const char*>(m_file.at(m_p)), n);
        m_p += n;
        return s;
    }
    // Returns the text up to the next newline, which is consumed but not returned.
    std::string readLine()
    {
        std::string s;
        while (true) {
            need(1);
            const char c = char(*m_file.at(m_p++));
            if (c == '\n')
                return s;
            s += c;
        }
    }
    PyRef pop()
    {
        if (m_stack.empty())
            fail(QStringLiteral("pickle stack underflow"));
        PyRef v = m_stack.back();
        m_stack.pop_back();
        return v;
    }
    // A mark is the stack height at the time of "(". With three values below it and two pushed
    // since, the mark is 3 and the stack 5 high: the last two are returned in their pushed order
    // and the stack shrinks to 3.
    std::vector<PyRef> popToMark()
    {
        // A mark above the current height means that values below it were popped meanwhile, so
        // there is no valid range to take.
        if (m_marks.empty() || m_marks.back() > m_stack.size())
            fail(QStringLiteral("pickle mark missing"));
        const size_t mark = m_marks.back();
        m_marks.pop_back();
        std::vector<PyRef> items(m_stack.begin() + std::ptrdiff_t(mark), m_stack.end());
        m_stack.resize(mark);
        return items;
    }
    PyRef top()
    {
        if (m_stack.empty())
            fail(QStringLiteral("pickle stack underflow"));
        return m_stack.back();
    }
    void pushInt(int64_t v)
    {
        auto r = make(PyValue::Kind::Int);
        r->i = v;
        m_stack.push_back(r);
    }
    void pushString(std::string s)
    {
        auto r = make(PyValue::Kind::String);
        r->s = std::move(s);
        m_stack.push_back(r);
    }
    void pushTuple(std::vector<PyRef> items)
    {
        auto r = make(PyValue::Kind::Tuple);
        r->items = std::move(items);
        m_stack.push_back(r);
    }
    void pushGlobal(std::string module, std::string name)
    {
        auto r = make(PyValue::Kind::Global);
        r->s = std::move(module);
        r->s2 = std::move(name);
        m_stack.push_back(r);
    }
    // Leaves the dict on the stack and appends key and value alternately. Repeated keys are all
    // kept here; the later one wins when the tensors are collected.
    void setItems(const std::vector<PyRef>& kv)
    {
        PyRef dict = top();
        if (dict->kind != PyValue::Kind::Dict || kv.size() % 2)
            fail(QStringLiteral("pickle SETITEMS on a non-dict"));
        dict->items.insert(dict->items.end(), kv.begin(), kv.end());
    }
    // Works on tuples and lists alike, since both keep their values in `items`; an item that is
    // not a number counts as 0.
    static std::vector<int64_t> ints(const PyRef& tuple)
    {
        std::vector<int64_t> out;
        for (const auto& v : tuple->items)
            out.push_back(v->i);
        return out;
    }

    // Resolves a tuple of the form ("storage", type, key, device, element count) to data in the
    // archive. The device is not looked at, because the data is used from the mapping wherever it
    // was saved.
    PyRef storage(const PyRef& pid)
    {
        const auto& t = pid->items;
        if (pid->kind != PyValue::Kind::Tuple || t.size() < 5 || t[0]->s != "storage" || t[1]->kind != PyValue::Kind::Global)
            fail(QStringLiteral("unknown persistent id"));
        const auto type = storageType(t[1]->s2);
        if (!type)
            fail(QStringLiteral("unsupported storage type %1").arg(QString::fromStdString(t[1]->s2)));
        // With the prefix "archive/" and the key "0" this looks up "archive/data/0".
        const auto it = m_zip.find(m_prefix + "data/" + t[2]->s);
        const int64_t elements = t[4]->i;
        if (it == m_zip.end() || elements < 0
            || it->second.size < quint64(elements) * quint64(ArchiveTensor::elementSize(*type)))
            fail(QStringLiteral("storage %1 missing or short").arg(QString::fromStdString(t[2]->s)));
        auto r = make(PyValue::Kind::Storage);
        r->tensor.type = *type;
        r->tensor.storage = reinterpret_cast<const char*>(m_file.at(it->second.dataOffset));
        r->tensor.storageElements = elements;
        return r;
    }

    // Nothing is called: the function's name is compared with a fixed few, whose effect is built
    // directly, and any other name ends the reading.
    PyRef reduce(const PyRef& callable, const PyRef& args)
    {
        if (callable->kind != PyValue::Kind::Global || args->kind != PyValue::Kind::Tuple)
            fail(QStringLiteral("unsupported pickle REDUCE"));
        const std::string name = callable->s + "." + callable->s2;
        if (name == "collections.OrderedDict" || name == "builtins.dict")
            return make(PyValue::Kind::Dict);
        // A parameter wraps a tensor that is already built, so its first argument is the result.
        if (name == "torch._utils._rebuild_parameter" && !args->items.empty())
            return args->items[0];
        // Both functions begin with storage, offset, sizes and strides; further arguments are
        // ignored.
        if ((name == "torch._utils._rebuild_tensor_v2" || name == "torch._utils._rebuild_tensor") && args->items.size() >= 4) {
            const PyRef& st = args->items[0];
            if (st->kind != PyValue::Kind::Storage)
                fail(QStringLiteral("tensor without storage"));
            auto r = make(PyValue::Kind::Tensor);
            // Takes over the storage's type, address and length, so several tensors can view one
            // storage with their own offset and shape.
            r->tensor = st->tensor;
            r->tensor.offset = args->items[1]->i;
            r->tensor.sizes = ints(args->items[2]);
            r->tensor.strides = ints(args->items[3]);
            checkBounds(r->tensor);
            return r;
        }
        fail(QStringLiteral("unsupported pickle global %1").arg(QString::fromStdString(name)));
    }

    // Finds the highest element the tensor can reach and compares it with the storage. Sizes {2,
    // 3} with strides {3, 1} and offset 0 reach 0 + 1*3 + 2*1 = 5, so the storage needs at least
    // six elements.
    void checkBounds(const ArchiveTensor& t)
    {
        if (t.sizes.size() != t.strides.size() || t.offset < 0)
            fail(QStringLiteral("malformed tensor"));
        int64_t last = t.offset;
        for (size_t d = 0; d < t.sizes.size(); ++d) {
            if (t.sizes[d] < 0 || t.strides[d] < 0)
                fail(QStringLiteral("malformed tensor"));
            // A dimension of length zero leaves no element to address, so there is nothing to
            // compare with the storage.
            if (t.sizes[d] == 0)
                return;
            int64_t span = 0;
            // Sizes and strides come from the file and their product may exceed 64 bits; a wrapped
            // result could look small enough to pass.
            if (__builtin_mul_overflow(t.sizes[d] - 1, t.strides[d], &span) || __builtin_add_overflow(last, span, &last))
                fail(QStringLiteral("tensor outside its storage"));
        }
        if (last >= t.storageElements)
            fail(QStringLiteral("tensor outside its storage"));
    }

    // Runs until the "." opcode returns the value on top of the stack; reaching the end of the
    // pickle or an opcode that is not listed fails. The protocol number and frame lengths are read
    // past, as the opcodes mean the same without them.
    PyRef loop()
    {
        while (true) {
            const int op = int(read(1));
            switch (op) {
            case 0x80: read(1); break;                      // PROTO
            case 0x95: read(8); break;                      // FRAME
            case '(': m_marks.push_back(m_stack.size()); break;
            case ')': pushTuple({}); break;
            case ']': m_stack.push_back(make(PyValue::Kind::List)); break;
            case '}': m_stack.push_back(make(PyValue::Kind::Dict)); break;
            case 't': pushTuple(popToMark()); break;
            case 0x85: { auto a = pop(); pushTuple({a}); break; }
            // Values come off the stack in reverse, so the last one is popped first and the tuple
            // is then put together in the original order.
            case 0x86: { auto b = pop(), a = pop(); pushTuple({a, b}); break; }
            case 0x87: { auto c = pop(), b = pop(), a = pop(); pushTuple({a, b, c}); break; }
            case 'N': m_stack.push_back(make(PyValue::Kind::None)); break;
            case 0x88: case 0x89: { auto r = make(PyValue::Kind::Bool); r->i = op == 0x88; m_stack.push_back(r); break; }
            case 'K': pushInt(int64_t(read(1))); break;
            case 'M': pushInt(int64_t(read(2))); break;
            // Goes through a signed 32-bit type so that negative numbers survive: FF FF FF FF
            // becomes -1, not 4,294,967,295.
            case 'J': pushInt(int64_t(int32_t(uint32_t(read(4))))); break;
            case 0x8a: {                                    // LONG1
                const int n = int(read(1));
                if (n > 8)
                    fail(QStringLiteral("integer too large"));
                uint64_t v = n ? read(n) : 0;
                // The top bit of the last byte is the sign. A single byte FF reads as 255, and
                // filling the bits above it gives -1. Eight bytes fill the integer already, and
                // shifting by 64 would be undefined.
                if (n && n < 8 && (v >> (8 * n - 1)) & 1)
                    v |= ~uint64_t(0) << (8 * n);           // sign-extend
                pushInt(int64_t(v));
                break;
            }
            // Unlike the integers this is stored highest byte first, so the bits are gathered byte
            // by byte and then copied into the double.
            case 'G': {                                     // BINFLOAT, big-endian
                uint64_t bits = 0;
                for (int k = 0; k < 8; ++k)
                    bits = (bits << 8) | read(1);
                auto r = make(PyValue::Kind::Float);
                std::memcpy(&r->f, &bits, 8);
                m_stack.push_back(r);
                break;
            }
            case 'X': case 'T': case 'B': pushString(readString(read(4))); break;
            case 0x8c: case 'U': case 'C': pushString(readString(read(1))); break;
            case 0x8d: case 0x8e: pushString(readString(read(8))); break;
            // The module is read in a statement of its own because the order in which function
            // arguments are evaluated is not fixed, and the two lines must be read in sequence.
            case 'c': { auto module = readLine(); pushGlobal(module, readLine()); break; }
            case 0x93: { auto name = pop(), module = pop(); pushGlobal(module->s, name->s); break; }
            // Storing in the memo leaves the value on the stack.
            case 'q': m_memo[uint32_t(read(1))] = top(); break;
            case 'r': m_memo[uint32_t(read(4))] = top(); break;
            // This opcode carries no index; the next one is the number of values stored so far,
            // taken before the new one is inserted.
            case 0x94: m_memo[uint32_t(m_memo.size())] = top(); break;
            case 'h': case 'j': {
                const auto it = m_memo.find(uint32_t(read(op == 'h' ? 1 : 4)));
                if (it == m_memo.end())
                    fail(QStringLiteral("pickle memo miss"));
                m_stack.push_back(it->second);
                break;
            }
            case 'Q': { auto pid = pop(); m_stack.push_back(storage(pid)); break; }
            // The arguments lie above the callable, so they are popped first; the result takes the
            // place of both.
            case 'R': { auto args = pop(), callable = pop(); m_stack.push_back(reduce(callable, args)); break; }
            case 'b': pop(); break;                         // BUILD: instance state (a state dict's _metadata)
            case 's': { auto v = pop(), k = pop(); setItems({k, v}); break; }
            case 'u': setItems(popToMark()); break;
            case 'a': { auto v = pop(); top()->items.push_back(v); break; }
            case 'e': { auto items = popToMark(); auto list = top(); list->items.insert(list->items.end(), items.begin(), items.end()); break; }
            case '.': return pop();
            default: fail(QStringLiteral("unsupported pickle opcode 0x%1").arg(op, 2, 16, QLatin1Char('0')));
            }
        }
    }

    const Bytes& m_file;
    const std::map<std::string, ZipEntry>& m_zip;
    const std::string m_prefix;
    quint64 m_p, m_end;
    std::vector<PyRef> m_made;
    std::vector<PyRef> m_stack;
    std::vector<size_t> m_marks;
    std::map<uint32_t, PyRef> m_memo;
};

void collectTensors(const PyRef& dict, std::map<std::string, ArchiveTensor>& out, std::vector<const PyValue*>& seen)
{
    // A dict that holds itself (through the pickle's memo) is read once.
    if (std::find(seen.begin(), seen.end(), dict.get()) != seen.end())
        return;
    seen.push_back(dict.get());
    // Keys sit at even positions with their values right after them. Testing `k + 1` also covers
    // an empty dict and a last key without a value.
    for (size_t k = 0; k + 1 < dict->items.size(); k += 2) {
        const PyRef& key = dict->items[k];
        const PyRef& value = dict->items[k + 1];
        if (key->kind != PyValue::Kind::String)
            continue;
        // Tensors of a nested state dict go into the same map under their own names, so on equal
        // names the one read later replaces the other.
        if (value->kind == PyValue::Kind::Tensor)
            out[key->s] = value->tensor;
        else if (value->kind == PyValue::Kind::Dict && (key->s == "state_dict" || key->s == "model"))
            collectTensors(value, out, seen); // a checkpoint that wraps the state dict
    }
}

} // namespace

// Returns null on failure, with a message if `error` is given; `why` collects the reason from
// whichever step gave up.
std::unique_ptr<StateDictArchive> StateDictArchive::open(const QString& path, QString* error)
{
    QString why;
    auto archive = std::unique_ptr<StateDictArchive>(new StateDictArchive);
    archive->m_file.setFileName(path);
    if (!archive->m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = archive->m_file.errorString();
        return nullptr;
    }
    archive->m_size = archive->m_file.size();
    // An empty file cannot be mapped and takes the same error path as a failed mapping.
    archive->m_data = archive->m_size > 0 ? archive->m_file.map(0, archive->m_size) : nullptr;
    if (!archive->m_data) {
        if (error)
            *error = QStringLiteral("The checkpoint could not be read.");
        return nullptr;
    }
    const Bytes bytes(archive->m_data, quint64(archive->m_size));
    const auto zip = readZipDirectory(bytes, &why);
    if (zip) {
        // Accepts the pickle at the top level or inside a folder of any name. The map is sorted,
        // so with several matches the first by name is taken.
        const auto pickle = std::find_if(zip->begin(), zip->end(), [](const auto& e) {
            return e.first == "data.pkl" || (e.first.size() > 9 && e.first.ends_with("/data.pkl"));
        });
        if (pickle == zip->end()) {
            why = QStringLiteral("no data.pkl in the archive");
        } else {
            // Cuts off the eight characters of "data.pkl": "archive/data.pkl" leaves "archive/",
            // and a top-level pickle leaves an empty prefix.
            const std::string prefix = pickle->first.substr(0, pickle->first.size() - 8);
            // Must live as long as `root` is in use, because its destructor empties the items of
            // all values it made. The tensors have been copied into the archive's map by then.
            Unpickler unpickler(bytes, *zip, prefix, pickle->second);
            const PyRef root = unpickler.run(&why);
            if (root && root->kind == PyValue::Kind::Dict) {
                std::vector<const PyValue*> seen;
                collectTensors(root, archive->m_tensors, seen);
                return archive;
            }
            if (root)
                why = QStringLiteral("the pickle holds no dict");
        }
    }
    if (error)
        *error = QStringLiteral("The checkpoint is not a state dict archive: %1.").arg(why);
    return nullptr;
}

// ---- Writing ----------------------------------------------------------------

namespace {

// Emits pickle opcodes into `out` and counts memo slots. The indices are implied by the order of
// calls, so whatever stores a value in the memo has to go through memoize.
class PickleWriter {
public:
    QByteArray out;

    void op(char c) { out += c; }
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    }
    // Picks a form by range: 200 is "K" with one unsigned byte, 300 and -1 are "J" with four
    // bytes, and anything wider takes the 8-byte form. Negative numbers cannot use "K", as its
    // byte is read as unsigned.
    void integer(int64_t v)
    {
        if (v >= 0 && v < 256) {
            op('K');
            out += char(v);
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            op('J');
            u32(quint32(int32_t(v)));
        } else {
            op(char(0x8a));
            out += char(8);
            for (int i = 0; i < 8; ++i)
                out += char((uint64_t(v) >> (8 * i)) & 0xff);
        }
    }
    void string(const std::string& s)
    {
        op('X');
        u32(quint32(s.size()));
        out += QByteArray::fromStdString(s);
        memoize();
    }
    // A global is written once and fetched from the memo afterwards.
    void global(const std::string& module, const std::string& name)
    {
        const std::string key = module + "\n" + name;
        // The first OrderedDict is written out and stored as memo 0; the next time it costs two
        // bytes, "h" and 0. From index 256 on the 4-byte form is needed.
        if (const auto it = m_globals.find(key); it != m_globals.end()) {
            if (it->second < 256) {
                op('h');
                out += char(it->second);
            } else {
                op('j');
                u32(it->second);
            }
            return;
        }
        op('c');
        out += QByteArray::fromStdString(module + "\n" + name + "\n");
        // The index is noted before memoize, which uses it and then moves on to the next.
        m_globals[key] = m_next;
        memoize();
    }
    void memoize()
    {
        if (m_next < 256) {
            op('q');
            out += char(m_next);
        } else {
            op('r');
            u32(m_next);
        }
        ++m_next;
    }
    // An empty tuple has its own opcode and is not memoized; since the counter does not move
    // either, later indices still fit.
    void ints(const std::vector<int64_t>& values)
    {
        if (values.empty()) {
            op(')');
            return;
        }
        op('(');
        for (int64_t v : values)
            integer(v);
        op('t');
        memoize();
    }
    // Calls OrderedDict with an empty argument tuple and leaves the new dict on the stack.
    void emptyOrderedDict()
    {
        global("collections", "OrderedDict");
        op(')');
        op('R');
        memoize();
    }

private:
    std::map<std::string, quint32> m_globals;
    quint32 m_next = 0;
};

// The names must match the table in storageType, or open rejects what write has produced.
const char* storageName(TensorType type)
{
    switch (type) {
    case TensorType::Float32: return "FloatStorage";
    case TensorType::Float16: return "HalfStorage";
    case TensorType::BFloat16: return "BFloat16Storage";
    case TensorType::Float64: return "DoubleStorage";
    case TensorType::Int64: return "LongStorage";
    case TensorType::Int32: return "IntStorage";
    }
    return "FloatStorage";
}

// Pushes one OrderedDict, fills it with name and tensor pairs, attaches the instance state and
// stops. The order of calls is the order on the reader's stack, so a line moved here changes the
// meaning of those after it.
QByteArray statePickle(const std::vector<StateDictArchive::Entry>& entries)
{
    PickleWriter w;
    w.op(char(0x80));
    w.out += char(2);
    w.emptyOrderedDict();
    // Pairs are handed over in groups of up to 1000, each between a "(" and a "u", so the reader's
    // stack stays short: 2500 entries give groups of 1000, 1000 and 500. Without entries no group
    // is written and the dict stays empty.
    for (size_t start = 0; start < entries.size(); start += 1000) {
        w.op('(');
        for (size_t i = start; i < std::min(entries.size(), start + 1000); ++i) {
            const auto& e = entries[i];
            std::vector<int64_t> strides(e.sizes.size(), 1);
            // Row-major strides from the last dimension backwards: sizes {2, 3, 4} give 1, then
            // 1*4 = 4, then 4*3 = 12, so {12, 4, 1}. The signed counter lets scalars and
            // one-dimensional tensors skip the loop.
            for (int d = int(e.sizes.size()) - 2; d >= 0; --d)
                strides[size_t(d)] = strides[size_t(d) + 1] * e.sizes[size_t(d) + 1];
            w.string(e.name);
            // The function has to be pushed before the mark that opens its arguments, because "R"
            // expects it right below the argument tuple.
            w.global("torch._utils", "_rebuild_tensor_v2");
            w.op('(');
            w.op('(');
            w.string("storage");
            w.global("torch", storageName(e.type));
            // The key is the entry's position, the same number that write uses for the name
            // "archive/data/<i>".
            w.string(std::to_string(i));
            w.string("cpu");
            // Counted in elements, not bytes: 24 bytes of Float32 are 6.
            w.integer(e.bytes.size() / ArchiveTensor::elementSize(e.type));
            w.op('t');
            w.memoize();
            // Replaces the five-part tuple on the stack with the storage it names, which becomes
            // the first argument of the tensor.
            w.op('Q');
            // Each tensor has a storage of its own, so its offset is zero.
            w.integer(0);
            w.ints(e.sizes);
            w.ints(strides);
            w.op(char(0x89));
            w.emptyOrderedDict();
            w.op('t');
            w.memoize();
            w.op('R');
            w.memoize();
        }
        w.op('u');
    }
    // The instance state a state dict carries: {"_metadata": OrderedDict()}.
    w.op('}');
    // This dict is the state, not the result: "s" puts the one pair into it and "b" takes it off
    // the stack and applies it to the OrderedDict below, which "." then returns.
    w.memoize();
    w.string("_metadata");
    w.emptyOrderedDict();
    w.op('s');
    w.op('b');
    w.op('.');
    return w.out;
}

// Writes stored entries one after another and remembers them for the directory that finish
// appends. Positions are counted in m_written, so all output must pass through write.
class ZipWriter {
public:
    explicit ZipWriter(QIODevice& device) : m_device(device) {}

    void add(const std::string& name, const QByteArray& data)
    {
        const quint64 offset = m_written;
        // Data starts on a 64-byte boundary (extra field "FB" as padding), so
        // that a reader may map tensors in place.
        const quint64 headerEnd = offset + 30 + name.size() + 4;
        // For "archive/data.pkl" at offset 0 the header ends at 30 + 16 + 4 = 50, so 14 bytes of
        // padding bring the data to 64. The outer remainder turns a padding of 64 into 0 when the
        // header already ends on a boundary.
        const quint64 pad = (64 - headerEnd % 64) % 64;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        QByteArray h;
        put(h, 0x04034b50, 4);
        put(h, 20, 2);
        put(h, 0, 2);
        put(h, 0, 2); // stored
        put(h, 0, 4);
        put(h, crc, 4);
        put(h, quint64(data.size()), 4);
        put(h, quint64(data.size()), 4);
        put(h, name.size(), 2);
        // The extra field's length counts its own 4-byte head as well as the padding.
        put(h, 4 + pad, 2);
        h += QByteArray::fromStdString(name);
        put(h, 0x4246, 2);
        put(h, pad, 2);
        h += QByteArray(qsizetype(pad), 'Z');
        write(h);
        write(data);
        m_central.push_back({name, crc, quint64(data.size()), offset});
    }

    // Has to be called once, after the last add: without the directory the entries cannot be
    // found. Returns false if any write since the start fell short.
    bool finish()
    {
        const quint64 dirOffset = m_written;
        QByteArray d;
        for (const auto& c : m_central) {
            put(d, 0x02014b50, 4);
            put(d, 20, 2);
            put(d, 20, 2);
            put(d, 0, 2);
            put(d, 0, 2);
            put(d, 0, 4);
            put(d, c.crc, 4);
            put(d, c.size, 4);
            put(d, c.size, 4);
            put(d, c.name.size(), 2);
            put(d, 0, 2);
            put(d, 0, 2);
            put(d, 0, 2);
            put(d, 0, 2);
            put(d, 0, 4);
            put(d, c.offset, 4);
            d += QByteArray::fromStdString(c.name);
        }
        // Taken before the end record is appended to the same buffer, as the record states the
        // size of the directory alone.
        const quint64 dirSize = quint64(d.size());
        put(d, 0x06054b50, 4);
        put(d, 0, 2);
        put(d, 0, 2);
        put(d, m_central.size(), 2);
        put(d, m_central.size(), 2);
        put(d, dirSize, 4);
        put(d, dirOffset, 4);
        put(d, 0, 2);
        write(d);
        return m_ok;
    }

private:
    struct Central {
        std::string name;
        quint32 crc;
        quint64 size;
        quint64 offset;
    };
    static void put(QByteArray& b, quint64 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xff);
    }
    void write(const QByteArray& b)
    {
        // One failed write keeps m_ok false and stops further output, so callers can check once at
        // the end.
        m_ok = m_ok && m_device.write(b) == b.size();
        m_written += quint64(b.size());
    }

    QIODevice& m_device;
    quint64 m_written = 0;
    bool m_ok = true;
    std::vector<Central> m_central;
};

} // namespace

bool StateDictArchive::write(const QString& path, const std::vector<Entry>& entries, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on the
    // way leaves an existing archive as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    ZipWriter zip(file);
    zip.add("archive/data.pkl", statePickle(entries));
    zip.add("archive/byteorder", "little");
    // The names count from 0 in the order of `entries`, which must be the order given to
    // statePickle.
    for (size_t i = 0; i < entries.size(); ++i)
        zip.add("archive/data/" + std::to_string(i), entries[i].bytes);
    zip.add("archive/version", "3\n");
    // If finish reports a failed write, commit is not reached and the temporary file is discarded.
    if (!zip.finish() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kovi::analysis
