// orv_rc: the build-time resource compiler.
//
//   orv_rc [-I dir]... [--name script.rc] [--c-source out.c]
//          [--depfile out.d --dep-target target [--cpp-depfile cpp.d]] -o out.res input.i
//
// input.i is the C preprocessor's output over a resource script. Writes the
// resource blob to out.res and, with --c-source, a C file that places the
// blob in the ELF section ".orvrsrc" of whatever links it. --depfile writes
// every input (with the headers of the preprocessor's own depfile, when
// given, since line markers leave out headers that only define macros) for
// the build to follow. Errors are printed
// as "file:line: error: ..." and exit with status 1, leaving no output.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/modules/rc_compiler.h"
#include "platform/modules/resource_blob.h"

namespace fs = std::filesystem;
using platform::modules::rc::CompileError;

namespace {

int Usage() {
  std::cerr << "usage: orv_rc [-I dir]... [--name script.rc] [--c-source out.c] "
               "[--depfile out.d --dep-target target] -o out.res input.i\n";
  return 2;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

std::string CSource(const std::vector<BYTE>& blob, const std::string& scriptName) {
  std::ostringstream out;
  out << "/* Resources compiled by orv_rc from " << fs::path(scriptName).filename().string()
      << "; do not edit. */\n"
      << "__attribute__((section(\"" << platform::modules::kResourceSection
      << "\"), used, aligned(16)))\nstatic const unsigned char orv_resource_blob[" << blob.size()
      << "] = {\n";
  for (size_t i = 0; i < blob.size(); ++i) {
    out << static_cast<unsigned>(blob[i]) << (i + 1 < blob.size() ? "," : "");
    if (i % 24 == 23) out << '\n';
  }
  out << "};\n";
  return out.str();
}

// The prerequisites of a make-style depfile ("target: a b \\\n c").
std::vector<std::string> ReadDepfile(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> files;
  size_t colon = text.find(": ");
  if (colon == std::string::npos) return files;
  std::string current;
  for (size_t i = colon + 2; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
      current.push_back(text[++i]);
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      continue;
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      current.push_back(text[++i]);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!current.empty()) files.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) files.push_back(current);
  return files;
}

std::string EscapeDep(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  platform::modules::rc::Options options;
  std::string input, output, cSource, depfile, depTarget, cppDepfile, name;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "-I" && i + 1 < argc) {
      options.includeDirs.emplace_back(argv[++i]);
    } else if (arg.rfind("-I", 0) == 0 && arg.size() > 2) {
      options.includeDirs.emplace_back(arg.substr(2));
    } else if (arg == "-o") {
      if (!value(output)) return Usage();
    } else if (arg == "--c-source") {
      if (!value(cSource)) return Usage();
    } else if (arg == "--depfile") {
      if (!value(depfile)) return Usage();
    } else if (arg == "--dep-target") {
      if (!value(depTarget)) return Usage();
    } else if (arg == "--cpp-depfile") {
      if (!value(cppDepfile)) return Usage();
    } else if (arg == "--name") {
      if (!value(name)) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();
  options.inputName = name.empty() ? input : name;

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "orv_rc: cannot read " << input << '\n';
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  platform::modules::rc::Output result;
  try {
    result = platform::modules::rc::Compile(text, options);
  } catch (const CompileError& e) {
    std::cerr << e.what() << '\n';
    for (const std::string& f : {output, cSource, depfile}) {
      std::error_code ec;
      if (!f.empty()) fs::remove(f, ec);
    }
    return 1;
  }
  for (const std::string& warning : result.warnings) std::cerr << warning << '\n';

  std::string blob(result.blob.begin(), result.blob.end());
  if (!WriteFile(output, blob)) {
    std::cerr << "orv_rc: cannot write " << output << '\n';
    return 1;
  }
  if (!cSource.empty() && !WriteFile(cSource, CSource(result.blob, options.inputName))) {
    std::cerr << "orv_rc: cannot write " << cSource << '\n';
    return 1;
  }
  if (!depfile.empty()) {
    std::string deps = EscapeDep(depTarget.empty() ? output : depTarget) + ":";
    std::vector<std::string> all = result.dependencies;
    if (!cppDepfile.empty()) {
      for (const std::string& dep : ReadDepfile(cppDepfile)) all.push_back(dep);
    }
    std::vector<std::string> written;
    for (const std::string& dep : all) {
      std::string normal = fs::absolute(dep).lexically_normal().string();
      if (std::find(written.begin(), written.end(), normal) != written.end()) continue;
      written.push_back(normal);
      deps += " \\\n  " + EscapeDep(normal);
    }
    deps += "\n";
    if (!WriteFile(depfile, deps)) {
      std::cerr << "orv_rc: cannot write " << depfile << '\n';
      return 1;
    }
  }
  return 0;
}
