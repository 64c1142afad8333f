// Reads a JSON text file and parses it with one library, for memory
// comparisons: peak RSS under /usr/bin/time -v (measure_memory.sh), and the
// heap this program counts itself (every operator new of the process; not
// RapidJSON's, which allocates with malloc), both per value of the
// document.
// Usage: json_mem generate|generate-empty FILE | json_mem read|jsonxx|nlohmann|rapidjson FILE
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <string>

#include "array_listing.h"
#include "jsonxx.h"

namespace {

// Heap bytes in use (usable sizes, as the allocator hands them out) and
// the most in use since the last mark. Single-threaded program.
size_t gHeapNow = 0;
size_t gHeapPeak = 0;

void* counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  gHeapNow += malloc_usable_size(p);
  if (gHeapNow > gHeapPeak) gHeapPeak = gHeapNow;
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  gHeapNow -= malloc_usable_size(p);
  std::free(p);
}

size_t countValues(const jsonxx::Value& v);
size_t countValues(const jsonxx::Array& a) {
  size_t n = 0;
  for (const jsonxx::Value& v : a.values()) n += countValues(v);
  return n;
}
size_t countValues(const jsonxx::Value& v) {
  size_t n = 1;
  if (v.is<jsonxx::Array>()) n += countValues(v.get<jsonxx::Array>());
  if (v.is<jsonxx::Object>())
    for (const auto& m : v.get<jsonxx::Object>().kv_map()) n += countValues(m.second);
  return n;
}
size_t countValues(const nlohmann::json& j) {
  size_t n = 1;
  if (j.is_structured())
    for (const auto& v : j) n += countValues(v);
  return n;
}
size_t countValues(const rapidjson::Value& v) {
  size_t n = 1;
  if (v.IsArray())
    for (const auto& e : v.GetArray()) n += countValues(e);
  if (v.IsObject())
    for (const auto& m : v.GetObject()) n += countValues(m.value);
  return n;
}

struct Parsed {
  bool ok = false;
  size_t values = 0;     // of the document, the top list included
  size_t heapHeld = 0;   // heap the document holds after the parse
  size_t heapPeak = 0;   // most heap in use during the parse
};

// Parses with the library and measures while the document is alive.
template <typename Parse>
Parsed measure(Parse parse) {
  const size_t before = gHeapNow;
  gHeapPeak = gHeapNow;
  Parsed out;
  parse(&out);
  out.heapHeld -= before;
  out.heapPeak = gHeapPeak - before;
  return out;
}

Parsed parseWith(const std::string& mode, const std::string& text) {
  if (mode == "jsonxx") {
    return measure([&](Parsed* p) {
      jsonxx::Array a;
      p->ok = a.parse(text);
      p->values = 1 + countValues(a);
      p->heapHeld = gHeapNow;
    });
  }
  if (mode == "nlohmann") {
    return measure([&](Parsed* p) {
      const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
      p->ok = !j.is_discarded();
      p->values = p->ok ? countValues(j) : 0;
      p->heapHeld = gHeapNow;
    });
  }
  return measure([&](Parsed* p) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    p->ok = !d.HasParseError();
    p->values = p->ok ? countValues(d) : 0;
    p->heapHeld = gHeapNow;
  });
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s generate|generate-empty|read|jsonxx|nlohmann|rapidjson FILE\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "generate") {
    std::ofstream(argv[2], std::ios::binary) << kxbench::volumeList(50000);
    return 0;
  }
  if (mode == "generate-empty") {
    // Empty members, which jsonxx reads as null: one value per byte.
    std::ofstream(argv[2], std::ios::binary) << "[" << std::string(4 << 20, ',') << "]";
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (mode == "read") {
    std::printf("read: %zu bytes\n", text.size());
    return 0;
  }
  if (mode != "jsonxx" && mode != "nlohmann" && mode != "rapidjson") {
    std::fprintf(stderr, "%s: unknown mode\n", mode.c_str());
    return 2;
  }
  const Parsed p = parseWith(mode, text);
  if (!p.ok) {
    std::printf("%s: not JSON to this library\n", mode.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, %zu values, ", mode.c_str(), text.size(), p.values);
  if (mode == "rapidjson") {
    std::printf("heap not counted (malloc)\n");
  } else {
    std::printf("heap held %.1f bytes/value (%.2fx the text), heap peak %.1f bytes/value\n",
                double(p.heapHeld) / double(p.values), double(p.heapHeld) / double(text.size()),
                double(p.heapPeak) / double(p.values));
  }
  return 0;
}
