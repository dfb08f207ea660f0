// Fallback fonts through DirectWrite: the system font fallback (Windows 8.1 and later) names the font
// Windows itself would draw a character with; before it, and for colour emoji, the fonts Windows
// ships for symbols, emoji and the scripts Segoe UI lacks are asked in turn.
#include "ui/font_fallback.hpp"

// clang-format off
#include <windows.h>
#include <dwrite.h>
#include <dwrite_2.h>
// clang-format on

#include <array>
#include <mutex>
#include <string>

namespace qov::ui {

namespace {

// Holds one COM reference and releases it on destruction. Copying is deleted because two holders
// would release the same reference twice. `out()` hands over the bare slot without releasing what
// it holds, so each object is filled at most once.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// One character as the whole text MapCharacters reads.
class OneCharacter final : public IDWriteTextAnalysisSource {
 public:
  // Encodes `c` as UTF-16, since DirectWrite reads text in 16-bit units. U+1F600 is above 0xFFFF:
  // less 0x10000 it leaves 0xF600, whose top bits (0x3D) give 0xD83D and low ten bits (0x200) give
  // 0xDE00, so the length is 2. U+0416 fits one unit.
  explicit OneCharacter(char32_t c) {
    if (c >= 0x10000) {
      text_[0] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
      text_[1] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
      length_ = 2;
    } else {
      text_[0] = static_cast<WCHAR>(c);
      length_ = 1;
    }
  }
  UINT32 length() const { return length_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteTextAnalysisSource)) {
      *out = static_cast<IDWriteTextAnalysisSource*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack for the one call.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Gives the units from `position` to the end. A position at or past the end answers null and 0
  // with S_OK, which is how this interface reports the end of the text rather than an error.
  HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text, UINT32* length) override {
    *text = position < length_ ? text_ + position : nullptr;
    *length = position < length_ ? length_ - position : 0;
    return S_OK;
  }
  // The block returned starts at the beginning of the text and ends just before `position`, so
  // position 0 has nothing before it and answers null.
  HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text,
                                                  UINT32* length) override {
    *text = position > 0 && position <= length_ ? text_ : nullptr;
    *length = position > 0 && position <= length_ ? position : 0;
    return S_OK;
  }
  DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
    return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
  }
  // One locale holds for the whole text, so the run length is the full length. The string is a
  // literal and outlives the call, as the caller receives only a pointer.
  HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32, UINT32* length, const WCHAR** locale) override {
    *locale = L"ru-RU";
    *length = length_;
    return S_OK;
  }
  // A null substitution leaves digits as they are.
  HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32, UINT32* length,
                                                  IDWriteNumberSubstitution** substitution) override {
    *substitution = nullptr;
    *length = length_;
    return S_OK;
  }

 private:
  WCHAR text_[2] = {};
  UINT32 length_ = 0;
};

// Converts in two passes: the first only measures, the second fills a string of that size. The
// length is passed explicitly, so no terminator is counted or written. A failed measurement gives
// an empty string.
std::string to_utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// The file of a font on this machine; none for fonts that are not local files.
std::optional<FontFile> file_of(IDWriteFont* font) {
  Com<IDWriteFontFace> face;
  if (FAILED(font->CreateFontFace(face.out()))) return std::nullopt;
  // On input this is the room in the array: a single slot, because a FontFile names a single path.
  UINT32 count = 1;
  Com<IDWriteFontFile> file;
  if (FAILED(face->GetFiles(&count, file.out())) || !file) return std::nullopt;
  // The key points into memory that belongs to `file`, so `file` has to stay alive until the path
  // has been read.
  const void* key = nullptr;
  UINT32 key_size = 0;
  Com<IDWriteFontFileLoader> loader;
  if (FAILED(file->GetReferenceKey(&key, &key_size)) || FAILED(file->GetLoader(loader.out())))
    return std::nullopt;
  Com<IDWriteLocalFontFileLoader> local;
  if (FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader),
                                    reinterpret_cast<void**>(local.out()))))
    return std::nullopt;
  UINT32 length = 0;
  if (FAILED(local->GetFilePathLengthFromKey(key, key_size, &length))) return std::nullopt;
  // The reported length leaves out the terminator, but the copy writes one: a 29-unit path needs a
  // buffer of 30, cut back to 29 afterwards.
  std::wstring path(length + 1, L'\0');
  if (FAILED(local->GetFilePathFromKey(key, key_size, path.data(), length + 1))) return std::nullopt;
  path.resize(length);
  FontFile out;
  out.path = to_utf8(path);
  out.index = static_cast<int>(face->GetIndex());
  // Colour can only be asked through this newer interface; where it is absent `color` stays false.
  Com<IDWriteFont2> font2;
  if (SUCCEEDED(font->QueryInterface(__uuidof(IDWriteFont2), reinterpret_cast<void**>(font2.out()))))
    out.color = font2->IsColorFont() != FALSE;
  return out;
}

// Filled in order, each step needing the one before. A failure leaves the later members null, and
// the lookups below test for that and answer with no font.
struct Fallbacks {
  Com<IDWriteFactory> factory;
  Com<IDWriteFontCollection> system_fonts;
  Com<IDWriteFontFallback> system_fallback;  // absent before Windows 8.1

  Fallbacks() {
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(factory.out()))))
      return;
    if (FAILED(factory->GetSystemFontCollection(system_fonts.out(), FALSE))) return;
    Com<IDWriteFactory2> factory2;
    if (SUCCEEDED(
            factory->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(factory2.out()))))
      factory2->GetSystemFontFallback(system_fallback.out());
  }

  // Asks Windows which font it would map the character to, with Segoe UI as the base family. The
  // scale it suggests is not passed on.
  std::optional<FontFile> from_system_fallback(char32_t c) const {
    if (!system_fallback || !system_fonts) return std::nullopt;
    OneCharacter text(c);
    UINT32 mapped = 0;
    Com<IDWriteFont> font;
    FLOAT scale = 1;
    if (FAILED(system_fallback->MapCharacters(&text, 0, text.length(), system_fonts.p, L"Segoe UI",
                                              DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                              DWRITE_FONT_STRETCH_NORMAL, &mapped, font.out(), &scale)) ||
        !font || mapped == 0)
      return std::nullopt;
    // Being mapped to a font is not taken as proof that the font has the glyph; without it the
    // caller goes on to the named families.
    BOOL has = FALSE;
    if (FAILED(font->HasCharacter(static_cast<UINT32>(c), &has)) || !has) return std::nullopt;
    return file_of(font.p);
  }

  // Looks for `c` in the normal-weight font of one named family. A family that is not installed is
  // an ordinary miss.
  std::optional<FontFile> from_family(const wchar_t* family, char32_t c) const {
    if (!system_fonts) return std::nullopt;
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (FAILED(system_fonts->FindFamilyName(family, &index, &exists)) || !exists) return std::nullopt;
    Com<IDWriteFontFamily> found;
    Com<IDWriteFont> font;
    if (FAILED(system_fonts->GetFontFamily(index, found.out())) ||
        FAILED(found->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                           DWRITE_FONT_STYLE_NORMAL, font.out())))
      return std::nullopt;
    BOOL has = FALSE;
    if (FAILED(font->HasCharacter(static_cast<UINT32>(c), &has)) || !has) return std::nullopt;
    return file_of(font.p);
  }
};

// Emoji first, then the fonts Windows ships for symbols and for the scripts Segoe UI lacks.
constexpr std::array<const wchar_t*, 13> kFamilies = {
    L"Segoe UI Emoji", L"Segoe UI Symbol",   L"Segoe UI",           L"Microsoft YaHei", L"Yu Gothic",
    L"Meiryo",         L"Malgun Gothic",     L"Microsoft JhengHei", L"Nirmala UI",      L"Leelawadee UI",
    L"Ebrima",         L"Segoe UI Historic", L"Arial Unicode MS"};

// Serialises whole lookups, including the creation of the shared object: the warm-up thread in
// fonts.cpp and a drawing thread may ask at the same time.
std::mutex g_mutex;

const Fallbacks& fallbacks() {
  // Created on first use by the thread that draws; kept for the whole run.
  static const Fallbacks* f = new Fallbacks();
  return *f;
}

}  // namespace

// A colour answer from the system stands at once. If colour is wanted and the system names a
// monochrome font, Segoe UI Emoji replaces it only when it is a colour font that has `c`;
// otherwise the monochrome answer is still used.
std::optional<FontFile> fallback_font_for(char32_t c, bool color_first) {
  std::lock_guard lock(g_mutex);
  const Fallbacks& f = fallbacks();
  std::optional<FontFile> system = f.from_system_fallback(c);
  if (color_first && !(system && system->color)) {
    if (auto emoji = f.from_family(L"Segoe UI Emoji", c); emoji && emoji->color) return emoji;
  }
  if (system) return system;
  // Reached only when the system named nothing. The order of the list is the priority, and here
  // Segoe UI Emoji is accepted even if it is not a colour font.
  for (const wchar_t* family : kFamilies) {
    if (auto found = f.from_family(family, c)) return found;
  }
  return std::nullopt;
}

}  // namespace qov::ui
