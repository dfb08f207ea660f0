// Sliders and images; images are prepared once per drawn size and kept as textures.
#include "ui/window_impl.hpp"

#include <algorithm>
#include <cmath>

#include "ui/image_prep.hpp"

namespace qov::ui {

using namespace window_detail;

namespace window_detail {

// Textures in the window surface's own channel order (ARGB8888), so the software blitter takes its fast,
// specialised path for blending with a colour modulation.
std::vector<std::uint32_t> to_argb(const std::uint8_t* rgba, int w, int h) {
  // The sides are widened before multiplying, so a large image does not overflow int. The source
  // must hold w * h * 4 bytes.
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const std::uint8_t* p = rgba + i * 4;
    // Bytes 10 20 30 FF (hex) in RGBA order become 0xFF102030.
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return argb;
}

// Returns null when SDL cannot create the texture; otherwise the caller owns it. The pitch is in
// bytes, hence w * 4.
SDL_Texture* make_texture(SDL_Renderer* r, const std::vector<std::uint32_t>& argb, int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (t == nullptr) return nullptr;
  SDL_UpdateTexture(t, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

}  // namespace window_detail

void Window::Impl::paint_slider(const Node& n, const ImRect& r, ImGuiID seed) {
  const SliderData& s = *n.slider;
  // ImGui moves this copy; the node keeps the application's value until a Change message leads to
  // a new tree.
  double v = s.value;
  // Every slider uses the same label, so the seed is what keeps their ImGui ids apart.
  ImGui::PushOverrideID(seed);
  ImFont* f = fonts.pick(12, false);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(4, std::max(0.0f, (r.GetHeight() - f->FontSize) * 0.5f)));
  ImGui::SetCursorScreenPos(r.Min);
  ImGui::SetNextItemWidth(r.GetWidth());
  if (!s.on_change) ImGui::BeginDisabled();
  const bool changed = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &v, &s.min, &s.max, "");
  if (!s.on_change) ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::PopID();
  if (changed && s.on_change) {
    // Steps count from min, not from zero: with min 1 and step 2, 4.2 becomes 5. The clamp follows
    // because rounding can overshoot: with min 0, max 10 and step 4, 10 snaps to 12 and returns to
    // 10.
    if (s.step > 0) v = s.min + std::round((v - s.min) / s.step) * s.step;
    v = std::clamp(v, s.min, s.max);
    Interaction i = interaction(Interaction::Kind::Change, s.on_change);
    i.number = v;
    out.push_back(std::move(i));
  }
}

SDL_Texture* Window::Impl::texture_for(const ImageHandle& image, int width, int height,
                                       const Radius& radius) {
  if (!image) return nullptr;
  const TextureKey key{image.get(), width, height, radius};
  auto it = textures.find(key);
  if (it != textures.end()) {
    // The key holds a bare address, which a new image can reuse after the old one is freed. The
    // entry counts only if its owner is still this very image; otherwise its texture is destroyed
    // and rebuilt.
    if (it->second.owner.lock() == image) return it->second.texture;
    SDL_DestroyTexture(it->second.texture);
    textures.erase(it);
  }
  const std::vector<std::uint8_t> px = prepare_image(*image, width, height, radius);
  if (px.empty()) return nullptr;
  SDL_Texture* t = make_texture(renderer, to_argb(px.data(), width, height), width, height);
  if (t == nullptr) return nullptr;
  // The owner is held weakly, so the cache does not keep an image alive.
  textures[key] = {image, t};
  return t;
}

// Images are scaled and rounded once per drawn size, then drawn as an exact copy.
void Window::Impl::paint_image(const Node& n, const ImRect& r) {
  const ImageData& d = *n.image;
  if (!d.image || d.image->width <= 0 || d.image->height <= 0) return;
  // Whole pixels keep the drawn size equal to the texture size, so nothing is resampled.
  float x = std::round(r.Min.x);
  float y = std::round(r.Min.y);
  float w = std::round(r.GetWidth());
  float h = std::round(r.GetHeight());
  if (d.fit == ImageFit::Contain) {
    const float iw = static_cast<float>(d.image->width);
    const float ih = static_cast<float>(d.image->height);
    // The smaller ratio fits both sides: a 200 by 100 image in a 100 by 100 box gets scale 0.5,
    // becomes 100 by 50 and moves down 25.
    const float scale = std::min(r.GetWidth() / iw, r.GetHeight() / ih);
    const float fw = std::round(iw * scale);
    const float fh = std::round(ih * scale);
    x += std::floor((w - fw) * 0.5f);
    y += std::floor((h - fh) * 0.5f);
    w = fw;
    h = fh;
  }
  SDL_Texture* t = texture_for(d.image, static_cast<int>(w), static_cast<int>(h), d.radius);
  if (t == nullptr) return;
  ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(t), ImVec2(x, y), ImVec2(x + w, y + h));
}

}  // namespace qov::ui
