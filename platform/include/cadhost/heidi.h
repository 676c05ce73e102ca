// The CAD host's core library as its plot modules see it: the HEIDI global
// object with its critical sections and allocation, the object base with
// the host's operator new and delete, reference counts and smart pointers,
// error reporting, renditions and line styles, and images whose pixels an
// image source hands out in bands.
//
// The host's classes keep the host's own names (HT_ prefix, lower-case
// methods) so a plot module written for the host compiles against them as
// it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/include/wingdi.h"

// Host classes are shared between the host library and the modules it
// loads: their type information and virtual tables come from the library.
#define HT_API __attribute__((visibility("default")))

// A critical section of the host; recursive, as the Windows ones are.
class HT_API HT_Critical_Section {
 public:
  void enter() { mutex.lock(); }
  void leave() { mutex.unlock(); }

 private:
  std::recursive_mutex mutex;
};

class HT_Critical_Section_Lock {
 public:
  explicit HT_Critical_Section_Lock(HT_Critical_Section& section) : section(section) { section.enter(); }
  ~HT_Critical_Section_Lock() { section.leave(); }
  HT_Critical_Section_Lock(const HT_Critical_Section_Lock&) = delete;
  HT_Critical_Section_Lock& operator=(const HT_Critical_Section_Lock&) = delete;

 private:
  HT_Critical_Section& section;
};

// The host's global object: one per process, in the host library.
class HT_API HT_Heidi {
 public:
  // Reference counts of shared objects change only inside this section.
  HT_Critical_Section& reference_section() { return references; }
  // The device list and error records.
  HT_Critical_Section& device_section() { return devices; }
  // Host allocation: throws std::bad_alloc when the memory is not there.
  void* allocate(size_t size);
  void release(void* block) noexcept;
  // Blocks allocated and not yet released, for leak checks.
  size_t outstanding() const;
  // Makes the next `count` allocations fail (tests of the failure paths).
  void fail_allocations(int count);

 private:
  HT_Critical_Section references, devices;
  mutable std::mutex counter;
  size_t blocks = 0;
  int failures = 0;
};
HT_API extern HT_Heidi HEIDI;

// Every host object comes from the host's allocator.
class HT_API HT_Object {
 public:
  virtual ~HT_Object();
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
};

// A host object shared through HT_Smart_Pointer.
class HT_API HT_Counted_Object : public HT_Object {
 public:
  HT_Counted_Object() = default;
  HT_Counted_Object(const HT_Counted_Object&) : HT_Object() {}
  HT_Counted_Object& operator=(const HT_Counted_Object&) { return *this; }
  ~HT_Counted_Object() override;
  void retain() const;
  // Drops a reference; true when it was the last one.
  bool release() const;
  long reference_count() const;

 private:
  mutable long references = 0;
};

// An intrusive shared pointer over an HT_Counted_Object.
template <class T>
class HT_Smart_Pointer {
 public:
  HT_Smart_Pointer() = default;
  HT_Smart_Pointer(T* object) : object(object) {  // NOLINT: adopts like the host's
    if (object) object->retain();
  }
  HT_Smart_Pointer(const HT_Smart_Pointer& other) : HT_Smart_Pointer(other.object) {}
  HT_Smart_Pointer(HT_Smart_Pointer&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  template <class U>
  HT_Smart_Pointer(const HT_Smart_Pointer<U>& other) : HT_Smart_Pointer(other.get()) {}
  ~HT_Smart_Pointer() { reset(); }
  HT_Smart_Pointer& operator=(HT_Smart_Pointer other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  void reset() {
    if (T* old = std::exchange(object, nullptr); old && old->release()) delete old;
  }
  T* get() const { return object; }
  T* operator->() const { return object; }
  T& operator*() const { return *object; }
  explicit operator bool() const { return object != nullptr; }
  // More than one holder: a change must go to a copy.
  bool shared() const { return object && object->reference_count() > 1; }
  // The object for a change: copied first when it is shared.
  T& modify() {
    if (shared()) *this = HT_Smart_Pointer(new T(*object));
    return *object;
  }

 private:
  T* object = nullptr;
};

// The host's exception: the source file and the operation that failed.
class HT_API HT_Error : public std::exception {
 public:
  HT_Error(std::string file, std::string operation, std::string message = {});
  ~HT_Error() override;
  const char* what() const noexcept override;
  const std::string& file() const { return source; }
  const std::string& operation() const { return where; }

 private:
  std::string source, where, message, text;
};

// Where host errors are reported. The base keeps them; the host program
// prints them as well.
class HT_API HT_Error_Handler : public HT_Counted_Object {
 public:
  struct Report {
    int message;
    std::string text;
  };
  ~HT_Error_Handler() override;
  // Reports the host message `message` (see message_text) with the details.
  virtual void report(int message, const std::string& details);
  std::vector<Report> reports() const;
  // The host's message texts by number ("" for an unknown number).
  static std::string message_text(int message);
  // The text of a Windows error code.
  static std::string system_message(DWORD error);

 private:
  mutable std::mutex lock;
  std::vector<Report> kept;
};

// Host message numbers.
enum : int {
  HT_Message_Raster_Failed = 100,  // the printer did not take an image
  HT_Message_Plot_Failed = 101,
};

// ---- renditions --------------------------------------------------------------

// A line style: its pattern and the widest line (in device pixels) that the
// style may be drawn with as a pen; wider lines the host outlines itself.
class HT_API HT_Line_Style : public HT_Counted_Object {
 public:
  enum Pattern : int { Dashed = 1, Dotted = 2, Solid = 3, Dash_Dot = 4 };
  HT_Line_Style(int pattern, double weight_limit) : pattern(pattern), weight_limit(weight_limit) {}
  ~HT_Line_Style() override;
  int pattern_code() const { return pattern; }
  double limit() const { return weight_limit; }

 private:
  int pattern;
  double weight_limit;
};

// Line weights are in the host's weight units: sixtieths of a device pixel.
inline constexpr int HT_Weight_Units_Per_Pixel = 60;

class HT_API HT_Line_Rendition : public HT_Counted_Object {
 public:
  enum Flags : unsigned { Plain_Line = 1 };  // drawn with a pen as it is, never outlined by the host
  ~HT_Line_Rendition() override;
  COLORREF color = 0;
  int weight = 0;  // weight units
  unsigned flags = 0;
  HT_Smart_Pointer<HT_Line_Style> style;
};

// What a drawing call is drawn with. Every change gives a new serial, so the
// device can tell when it must apply the rendition again.
class HT_API HT_Net_Rendition : public HT_Counted_Object {
 public:
  HT_Net_Rendition();
  HT_Net_Rendition(const HT_Net_Rendition& other);
  ~HT_Net_Rendition() override;
  HT_Line_Rendition& modify_line();
  void touch();
  unsigned serial() const { return number; }
  HT_Smart_Pointer<HT_Line_Rendition> line;
  COLORREF fill_color = 0;

 private:
  unsigned number;
};

// ---- points and images ---------------------------------------------------------

struct HT_DC_Point {  // device coordinates, y down
  float x, y, z;
};
struct HT_DCI_Point {  // device-integer coordinates
  int x, y;
};

class HT_Image;

// Hands out an image's rows on request, top row first, in the image's kind:
// one-bit rows MSB first (a set bit is palette entry 1), indexed rows one
// byte per pixel, true-colour rows B, G, R per pixel. `stride` bytes apart.
class HT_API HT_Image_Source : public HT_Counted_Object {
 public:
  ~HT_Image_Source() override;
  virtual void get_rows(const HT_Image& image, int first, int count, BYTE* buffer, int stride) = 0;
};

// An image that draws itself: the host marks images whose client does so.
// The record begins with the four characters "ELOH".
struct HT_Client_Image_Handler {
  char signature[4] = {'E', 'L', 'O', 'H'};
  void (*draw)(void* context, HDC dc, const RECT& device, const HT_Image& image) = nullptr;
  void* context = nullptr;
};

class HT_API HT_Image : public HT_Counted_Object {
 public:
  enum Format : int { Memory = 1, Image_Source = 8 };
  enum Kind : int { One_Bit = 1, Indexed = 2, True_Color = 3 };
  enum Flags : unsigned { Transparent = 1, Client_Draws = 2 };
  ~HT_Image() override;
  // Bytes of one row as the image source hands it out.
  size_t row_bytes() const;

  int format = Image_Source;
  int kind = True_Color;
  unsigned flags = 0;
  int width = 0, height = 0;                // pixels
  int device_width = 0, device_height = 0;  // size on the device, pixels
  std::vector<RGBQUAD> palette;             // one-bit and indexed
  HT_Smart_Pointer<HT_Image_Source> source;  // Image_Source images
  std::vector<BYTE> pixels;                  // Memory images, rows as the source would give them
  const HT_Client_Image_Handler* client = nullptr;
};

// An image source over rows held in memory.
class HT_API HT_Memory_Image_Source : public HT_Image_Source {
 public:
  explicit HT_Memory_Image_Source(std::vector<BYTE> rows) : rows(std::move(rows)) {}
  ~HT_Memory_Image_Source() override;
  void get_rows(const HT_Image& image, int first, int count, BYTE* buffer, int stride) override;

 private:
  std::vector<BYTE> rows;
};
