// Placeholder embedder: writes an empty table. Replaced by the real generator.
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--out" && i + 1 < argc) out = argv[++i];
  }
  std::ofstream f(out);
  f << "#include \"context/asset_table.h\"\nnamespace corvane::context {\nconst AssetTable& embedded_asset_table() { "
       "static const AssetTable t{}; return t; }\n}\n";
  return 0;
}
