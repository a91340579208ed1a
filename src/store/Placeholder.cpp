// Keeps the target non-empty until its first sources land.
namespace kovi::store { void placeholderSymbol() {} }
