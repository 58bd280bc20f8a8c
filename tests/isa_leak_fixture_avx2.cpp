// A kernel object that breaks the rule checked by check_isa_namespaces.sh: an inline function
// outside the object's namespace, kept out of line, as a shared header's helper can be.
[[gnu::noinline]] inline int leaked_helper(int x) { return x * 3 + 1; }

namespace avx2 {
int fixture_entry(int x) { return leaked_helper(x); }
}  // namespace avx2
