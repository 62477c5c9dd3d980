// Build step: turns the built page (ui/dist) into a C++ source that holds
// every file as a brotli stream, with the SHA-256 source hashes of the
// scripts for the security policy. Writes the output only when it changed.
//
//   vexlo-embed-assets <dist folder> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::string compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The bodies of the inline scripts (<script> without src) of an HTML text.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = lower.substr(pos, tag_end - pos);
    std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src") == std::string::npos) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vexlo-embed-assets <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "vexlo-embed-assets: " << (dist / "index.html").string()
              << " is missing: build the page first (cd ui && npm ci && npm run build)\n";
    return 1;
  }

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream src;
  src << "// Generated from ui/dist by the build (cmake/embed_assets.cpp). Do not edit.\n"
      << "#include \"app/assets.h\"\n\nnamespace vexlo {\nnamespace {\n\n";
  std::vector<std::string> keys, script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  std::vector<std::size_t> original_sizes;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string data = read_file(files[i]);
      const std::string key = "/" + fs::relative(files[i], dist).generic_string();
      keys.push_back(key);
      original_sizes.push_back(data.size());
      const std::string ext = files[i].extension().string();
      if (ext == ".js" || ext == ".mjs") script_hashes.push_back(sha256_source(data));
      if (ext == ".html") {
        std::vector<std::string> hashes;
        for (const auto& body : inline_scripts(data)) hashes.push_back(sha256_source(body));
        pages.emplace_back(key, std::move(hashes));
      }
      const std::string packed = compress(data);
      src << "const unsigned char file_" << i << "[] = {";
      for (std::size_t b = 0; b < packed.size(); ++b) {
        if (b % 24 == 0) src << "\n ";
        src << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ',';
      }
      src << "\n};\n\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "vexlo-embed-assets: " << e.what() << "\n";
    return 1;
  }
  src << "const AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    src << "    {" << quoted(keys[i]) << ", file_" << i << ", sizeof file_" << i << ", " << original_sizes[i]
        << "},\n";
  }
  src << "};\n\nconst std::string_view script_hashes[] = {\n";
  for (const auto& h : script_hashes) src << "    " << quoted(h) << ",\n";
  if (script_hashes.empty()) src << "    \"\",\n";
  src << "};\n\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    src << "const std::string_view page_" << p << "_hashes[] = {\n";
    for (const auto& h : pages[p].second) src << "    " << quoted(h) << ",\n";
    src << "    \"\",\n};\n";
  }
  src << "\nconst PageScriptHashes pages[] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    src << "    {" << quoted(pages[p].first) << ", std::span(page_" << p << "_hashes, " << pages[p].second.size()
        << ")},\n";
  }
  src << "};\n\n}  // namespace\n\n"
      << "const AssetSet& embedded_assets() {\n"
      << "  static const AssetSet set{entries, std::span(script_hashes, " << script_hashes.size() << "), pages};\n"
      << "  return set;\n}\n\n}  // namespace vexlo\n";

  const std::string text = src.str();
  if (fs::exists(output) && read_file(output) == text) return 0;
  fs::create_directories(output.parent_path());
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "vexlo-embed-assets: cannot write " << temp.string() << "\n";
      return 1;
    }
  }
  fs::rename(temp, output);
  return 0;
}
