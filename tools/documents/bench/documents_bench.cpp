// Documents printed through the whole suite (orv print: the MuPDF device,
// the engine, PLOTKM, the spooler) against Ghostscript's wide-format raster
// output at the job's resolution, when gs is installed: wall time, job bytes
// and peak resident size of each run, from wait4 of a child process.
//
// The inputs are made here: CAD-like drawings of 100 000 and 1 000 000 line
// segments on ARCH D, an ISO A0 photo (a JPEG in a PDF), and an A0 1-bit
// scan at 600 dpi (CCITT Group 4, as a TIFF and in a PDF).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/documents/testing/image_files.h"
#include "tools/documents/testing/pdf_writer.h"

namespace {

namespace fs = std::filesystem;
using orv::documents::testing::PdfWriter;

// This reaches only Ghostscript, through its -r option; the orv command line names no resolution.
constexpr int kJobDpi = 400;  // the benchmark printer's resolution

// The defaults are what a failed fork or wait leaves: ok false and zero figures. That is why main
// tests its divisors before it works out a ratio.
struct Run {
  bool ok = false;
  double seconds = 0;
  long long jobBytes = 0;
  long peakKb = 0;
};

// Runs argv as a child with its standard output discarded; its time, peak
// resident size and the size of `output` (when one is named).
Run Measure(const std::vector<std::string>& argv, const fs::path& output = {}) {
  Run run;
  // A file left by an earlier run would otherwise be measured as this run's job if the child wrote
  // nothing.
  if (!output.empty()) fs::remove(output);
  // This sends out the half row main has already printed before a long run, and gives the child an
  // empty copy of the buffer.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // The argument pointers refer to strings in the child's own copy of argv, so they hold until
  // execvp replaces the process. execvp searches PATH, which is how the bare name "gs" is found.
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 makes ok false below.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, whereas getrusage for all children would keep the
  // largest peak seen so far.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux counts ru_maxrss in kilobytes; main divides by 1024 for its MB columns.
  run.peakKb = usage.ru_maxrss;
  std::error_code ec;
  // The error_code form does not throw when the output is missing: jobBytes becomes -1 and ec
  // turns ok false.
  if (!output.empty()) run.jobBytes = static_cast<long long>(fs::file_size(output, ec));
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !ec;
  if (!run.ok) std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
  return run;
}

bool Write(const fs::path& path, const std::string& bytes) { return orv::documents::testing::WriteFile(path.string(), bytes); }

// Line work on ARCH D (24 × 36 inches): short segments in a grid of
// strokes, each its own path, as a CAD program writes them.
std::string CadDrawing(int segments) {
  const double width = 24 * 72, height = 36 * 72;
  std::string content = "0.5 w 1 J\n";
  // The first line, "36.00 36.00 m 37.49 31.20 l S", takes 30 bytes with its newline, and one with
  // four-digit coordinates takes 38. At 40 a segment the string therefore never has to grow while
  // a million lines are added.
  content.reserve(static_cast<size_t>(segments) * 40);
  char line[96];
  const int perRow = 1000;
  for (int i = 0; i < segments; ++i) {
    const int row = i / perRow, col = i % perRow;
    const double rows = std::ceil(segments / double(perRow));
    // The grid keeps a 36-point margin. 100 000 segments make 100 rows 25.2 points apart, a
    // million make 1000 rows 2.52 points apart. Columns are 1.656 points apart and a stroke is
    // 1.49 wide, so neighbours in a row do not join.
    const double x = 36 + (width - 72) * col / perRow, y = 36 + (height - 72) * row / rows;
    const double dx = (width - 72) / perRow * 0.9, dy = ((i * 7919) % 13 - 6) * 0.8;
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l S\n", x, y, x + dx, y + dy);
    content += line;
  }
  PdfWriter pdf;
  pdf.AddPage(width, height, content, "<< >>");
  return pdf.Finish();
}

// A0 is 841 × 1189 mm.
constexpr double kA0Width = 841 / 25.4 * 72, kA0Height = 1189 / 25.4 * 72;

std::string PhotoPdf(int dpi) {
  // At 200 dpi this gives 6622 × 9362 pixels, the fractions cut off.
  const int w = static_cast<int>(kA0Width / 72 * dpi), h = static_cast<int>(kA0Height / 72 * dpi);
  // The encoder asks the callback for one row at a time, so the 186 MB of raw samples are never
  // held here.
  const std::string jpeg = orv::documents::testing::EncodeJpeg(w, h, 3, 85, [w, h](int y, unsigned char* s) {
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      // The values stay within a byte, so no cast wraps: red runs from 8 to 248, green stays below
      // 255 because v is below 1, and blue reaches 63 * 4 = 252. Blue changes from pixel to pixel,
      // which gives the encoder fine detail to code.
      s[3 * x] = static_cast<unsigned char>(128 + 120 * std::sin(u * 17 + v * 5));
      s[3 * x + 1] = static_cast<unsigned char>(255 * v);
      s[3 * x + 2] = static_cast<unsigned char>(((x ^ y) & 63) * 4);
    }
  });
  PdfWriter pdf;
  const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                      std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                  jpeg);
  // An image fills the unit square in PDF, so the matrix stretches it over the whole page.
  pdf.AddPage(kA0Width, kA0Height, "q " + std::to_string(kA0Width) + " 0 0 " + std::to_string(kA0Height) + " 0 0 cm /I Do Q",
              "<< /XObject << /I " + std::to_string(image) + " 0 R >> >>");
  return pdf.Finish();
}

// A scanned drawing: a frame, grid lines and hatching, black on white.
void ScanRow(int width, int y, unsigned char* s) {
  for (int x = 0; x < width; ++x) {
    // The row function knows the width but not the height, so it draws the left, right and top
    // edges, and repeats an 8-row bar every 4000 rows.
    const bool frame = x < 60 || x >= width - 60 || y < 60 || y % 4000 < 8;
    const bool grid = x % 1200 < 4 || y % 900 < 4;
    // Hatching fills the 3000-pixel squares whose column and row add up to a multiple of 3, such
    // as (0,0) and (1,2), with diagonals 3 pixels wide out of every 40.
    const bool hatch = (x / 3000 + y / 3000) % 3 == 0 && (x + y) % 40 < 3;
    s[x] = frame || grid || hatch ? 0 : 255;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The orv program is looked for beside this one, whatever the current directory is.
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path orv = bin / "orv";
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("orv-documents-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string root = (dir / "root").string();
  // Every command gets the same private root, so the printer set up here is the one the later
  // prints find.
  auto orvRun = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {orv.string(), "--root", root});
    return Measure(args);
  };
  // The order matters: the printer names the port added before it, and the prints below name the
  // printer.
  orvRun({"install", "--from", bin.string()});
  orvRun({"port", "add", "127.0.0.1"});
  orvRun({"printer", "add", "Plotter", "--driver", "Lumeno Print System T50", "--port", "127.0.0.1"});

  std::printf("making the inputs in %s ...\n", dir.c_str());
  std::fflush(stdout);
  const auto made = std::chrono::steady_clock::now();
  Write(dir / "cad-100k.pdf", CadDrawing(100000));
  Write(dir / "cad-1m.pdf", CadDrawing(1000000));
  Write(dir / "photo-a0.pdf", PhotoPdf(200));
  // 19866 × 28086 pixels at one byte each would be 558 MB, which is why the scan is produced by a
  // row function. The TIFF and the PDF are fed from the same one, so their rows in the table
  // differ by container only.
  const int scanW = static_cast<int>(kA0Width / 72 * 600), scanH = static_cast<int>(kA0Height / 72 * 600);
  orv::documents::testing::TiffSpec scan;
  scan.width = scanW;
  scan.height = scanH;
  scan.dpi = 600;
  scan.compression = 4;
  scan.whiteIsZero = true;
  std::string error;
  const auto scanRows = [scanW](int y, unsigned char* s) { ScanRow(scanW, y, s); };
  orv::documents::testing::WriteTiff((dir / "scan-a0.tif").string(), scan, scanRows, error);
  {
    PdfWriter pdf;
    // A /K of -1 selects pure two-dimensional coding, which is Group 4.
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(scanW) + " /Height " +
                                        std::to_string(scanH) + " /ColorSpace /DeviceGray /BitsPerComponent 1"
                                        " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(scanW) +
                                        " /Rows " + std::to_string(scanH) + " >>",
                                    orv::documents::testing::EncodeGroup4(scanW, scanH, scanRows));
    pdf.AddPage(kA0Width, kA0Height, "q " + std::to_string(kA0Width) + " 0 0 " + std::to_string(kA0Height) + " 0 0 cm /I Do Q",
                "<< /XObject << /I " + std::to_string(image) + " 0 R >> >>");
    Write(dir / "scan-a0.pdf", pdf.Finish());
  }
  std::printf("inputs made in %.1f s\n\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());

  const bool gs = std::system("command -v gs >/dev/null 2>&1") == 0;
  if (!gs) std::printf("Ghostscript (gs) is not installed: the comparison with its raster output is skipped.\n\n");
  std::printf("%-14s %9s %12s %9s | %9s %12s %9s | %7s %7s %7s\n", "input", "orv s", "job bytes", "peak MB", "gs s",
              "job bytes", "peak MB", "time x", "bytes x", "mem x");
  const char* inputs[] = {"cad-100k.pdf", "cad-1m.pdf", "photo-a0.pdf", "scan-a0.pdf", "scan-a0.tif"};
  for (const char* input : inputs) {
    const fs::path file = dir / input, job = dir / (std::string(input) + ".prn");
    const Run ours = Measure({orv.string(), "--root", root, "print", "--printer", "Plotter", "--paper", "auto",
                              "--output", job.string(), file.string()},
                             job);
    std::printf("%-14s %9.2f %12lld %9.1f |", input, ours.seconds, ours.jobBytes, ours.peakKb / 1024.0);
    // Ghostscript does not take a TIFF as input, so that row gets dashes.
    const bool pdf = file.extension() == ".pdf";
    if (gs && pdf) {
      const fs::path gsJob = dir / (std::string(input) + ".gs.prn");
      // Without -dBATCH and -dNOPAUSE, gs would wait for input between pages and at the end.
      const Run theirs = Measure({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=dnj650c",
                                  "-r" + std::to_string(kJobDpi), "-sOutputFile=" + gsJob.string(), file.string()},
                                 gsJob);
      std::printf(" %9.2f %12lld %9.1f | %7.1f %7.1f %7.1f\n", theirs.seconds, theirs.jobBytes, theirs.peakKb / 1024.0,
                  ours.seconds > 0 ? theirs.seconds / ours.seconds : 0.0,
                  ours.jobBytes > 0 ? double(theirs.jobBytes) / ours.jobBytes : 0.0,
                  ours.peakKb > 0 ? double(theirs.peakKb) / ours.peakKb : 0.0);
      // Job files go as soon as they are measured, so they do not pile up on the disk.
      fs::remove(gsJob);
    } else {
      std::printf(" %9s %12s %9s | %7s %7s %7s\n", "-", "-", "-", "-", "-", "-");
    }
    // A failed print is noted under its row and the remaining inputs still run; the exit code
    // stays 0.
    if (!ours.ok) std::printf("  (orv print failed for %s)\n", input);
    fs::remove(job);
  }
  std::printf("\nratios are Ghostscript / orv: above 1 means the suite is faster, smaller or leaner.\n");
  // A directory named on the command line is kept with its inputs; the temporary one is removed.
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
