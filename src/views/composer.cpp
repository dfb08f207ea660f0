/*
 * Derives what the input area permits from plain facts and picks the hint line that fits.
 */
#include "views/composer.hpp"

#include "util/unicode.hpp"

namespace qov::views {

ComposerRules composer_rules(const ComposerFacts& f) {
  ComposerRules r;
  // Absent chat information counts as permission; chat_can_post matters only once the information
  // is there.
  r.can_post = !f.chat_info_present || f.chat_can_post;
  const bool signed_in = f.own_user_id.has_value();
  r.can_send_text = r.can_post && signed_in && f.dialog_open && !is_blank(f.text);
  r.can_attach = f.attach_allowed;
  r.can_record = f.recording_allowed;
  return r;
}

std::string_view composer_hint(const ComposerRules& rules, bool recording_present) {
  // The read-only hint comes first, so it wins even while a recording is present.
  if (!rules.can_post) return "Чат только для чтения: отправка, запись и действия недоступны";
  if (recording_present)
    return "WAV PCM 48 кГц моно 16 бит · до 2:00 · отправка только по кнопке «Отправить»";
  return "Enter — отправить текст, Shift+Enter — новая строка. Перетащите до 20 файлов по 25 МБ. WAV до 2:00";
}

}  // namespace qov::views
