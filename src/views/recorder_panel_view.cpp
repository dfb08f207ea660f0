// The recorder panel above the composer: the running recording with stop and discard, or the saved one
// with listen, send and delete.
#include "views/media_texts.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// Shown while recording runs. It offers stop and discard but no send, in line with the note at its
// end. The row has the same id as the saved panel, so the recorder keeps one id across both
// states.
View progress_row(const RecordingProgress& p) {
  return U::row(
             U::text("● Запись WAV PCM").size(12).color(ui::Color::rgba(0.86f, 0.3f, 0.3f, 1.0f)),
             U::text(media_time_text(p.elapsed_ms) + " / " + media_time_text(p.max_ms))
                 .size(12)
                 .color(palette::text),
             muted_button("Стоп", UiMessage(msg::RecordStop{})),
             muted_button("Отмена", UiMessage(msg::RecordDiscard{})),
             U::text("отправка только после остановки и подтверждения").size(10).color(palette::muted_text))
      .spacing(8)
      .center_y()
      .id("recorder-panel");
}

// Shows the finished recording. Besides the saved data it needs the enclosing event, whose key and
// seq tell whether the current playback is this recording.
View saved_panel(const App& app, const RecordingEvent& rec, const RecordingSaved& s) {
  // While a send is running this text stands in place of the buttons, so the recording can be
  // neither sent again nor deleted from here.
  View controls = U::text("Отправка…").size(11).color(palette::muted_text);
  if (!app.voice_sending) {
    // A recording is recognized in the player by its negated seq: seq 5 is looked up as file id
    // -5. The cast comes before the minus, so the negation is done on a signed 64-bit value. The
    // dialog must match too.
    const bool listening = app.playback && app.playback->dialog_id == rec.key &&
                           app.playback->file_id == -static_cast<std::int64_t>(rec.seq);
    // Only the label changes during playback. Both labels send RecordListen, so its handler has to
    // tell starting from stopping.
    controls = U::row(muted_button(listening ? "Стоп" : "Прослушать", UiMessage(msg::RecordListen{})),
                      muted_button("Отправить", UiMessage(msg::RecordSend{})),
                      muted_button("Удалить", UiMessage(msg::RecordDiscard{})))
                   .spacing(6)
                   .center_y();
  }
  auto column = U::column(U::row(U::text("Аудиозапись WAV PCM").size(12).color(palette::text),
                                 U::text(media_time_text(s.duration_ms) + " · " +
                                         file_size_text(s.size_bytes) + " · WAV PCM, 48 кГц, моно, 16 бит")
                                     .size(11)
                                     .color(palette::muted_text))
                              .spacing(8)
                              .center_y(),
                          U::row(U::text("Файл: " + s.file_name).size(10).color(palette::muted_text),
                                 U::horizontal_space(), std::move(controls))
                              .spacing(8)
                              .center_y()
                              .width(ui::Fill))
                    .spacing(3);
  if (s.limited) {
    column.push(
        U::text("Остановлено по лимиту; автоматической отправки нет").size(10).color(palette::muted_text));
  }
  column.push(U::text("Обычное аудиовложение WAV (не голосовое сообщение Telvar).")
                  .size(10)
                  .color(palette::muted_text));
  return U::container(std::move(column)).width(ui::Fill).padding(ui::Padding(5, 8)).id("recorder-panel");
}

}  // namespace

// Chooses the panel by the kind of the recording event. Kinds other than progress and saved give
// no panel, just like having no recording.
std::optional<View> recorder_panel_view(const App& app) {
  if (!app.recording) return std::nullopt;
  if (const auto* p = std::get_if<RecordingProgress>(&app.recording->kind)) return progress_row(*p);
  if (const auto* s = std::get_if<RecordingSaved>(&app.recording->kind)) {
    return saved_panel(app, *app.recording, *s);
  }
  return std::nullopt;
}

}  // namespace qov::views
