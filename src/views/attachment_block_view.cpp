// One attachment of a message: an image preview with its caption, an audio line with play controls and a
// seek slider, or a plain file line; every form offers "Скачать".
#include "app/rules.hpp"
#include "util/text_time.hpp"
#include "views/media_texts.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// The last argument sets this request apart from the retry in `image_form`, which sends the same
// name and id with false.
View download_button(const FileInfo& f) {
  return muted_button("Скачать", UiMessage(msg::RequestFile{f.name, f.id, true}));
}

// The picture area follows the entry for this file id in `app.file_states`: Requested gives a
// loading line, Ready the decoded image, and everything else the retry button. A file with no
// entry at all lands in that last branch too, so the "unavailable" text is not proof that a
// request failed.
View image_form(const App& app, const FileInfo& f) {
  View content = U::space();
  const auto it = app.file_states.find(f.id);
  if (it != app.file_states.end() && std::holds_alternative<preview::Requested>(it->second)) {
    content = U::text("Загрузка изображения…").size(12).color(palette::muted_text);
  } else if (it != app.file_states.end() && std::holds_alternative<preview::Ready>(it->second)) {
    content = U::image_contain(std::get<preview::Ready>(it->second).image).width(ui::Fill).height(ui::Fill);
  } else {
    content = U::column(U::text("Превью недоступно").size(12).color(palette::muted_text),
                        muted_button("Повторить", UiMessage(msg::RequestFile{f.name, f.id, false})))
                  .spacing(4);
  }
  // The box has a fixed 300 by 200 size in all three states, so the block keeps its height when a
  // preview arrives; the Fill sizes on the image resolve against it.
  auto box = U::container(std::move(content)).width(300).height(200).center();
  auto caption = U::row(U::text(one_line(f.name, 34) + " (" + file_size_text(f.size) + ")")
                            .size(11)
                            .color(palette::muted_text)
                            .width(ui::Fill),
                        download_button(f))
                     .width(300)
                     .spacing(4)
                     .center_y();
  return U::column(std::move(box), std::move(caption)).spacing(4);
}

// `current` is set only when the playback event matches both the open dialog and this file, so one
// file id shown in another dialog stays idle. It points into `app.playback` and must not outlive
// this call.
View audio_form(const App& app, const FileInfo& f) {
  const std::string open = app.open_dialog_id.value_or("");
  const PlaybackEvent* current = app.playback && app.open_dialog_id &&
                                         app.playback->dialog_id == *app.open_dialog_id &&
                                         app.playback->file_id == f.id
                                     ? &*app.playback
                                     : nullptr;
  // Starting playback is the default, and Ended and Failed leave it in place, so a finished or
  // failed track can be started again.
  View button = muted_button("Слушать", UiMessage(msg::VoicePlay{voice_play_request(open, f)}));
  if (current != nullptr) {
    switch (current->state) {
      case PlaybackState::Preparing:
        button = muted_button("Отмена", UiMessage(msg::VoiceStop{}));
        break;
      case PlaybackState::Playing:
        button = muted_button("Пауза", UiMessage(msg::VoicePause{}));
        break;
      case PlaybackState::Paused:
        button = muted_button("Продолжить", UiMessage(msg::VoiceResume{}));
        break;
      case PlaybackState::Ended:
      case PlaybackState::Failed:
        break;
    }
  }
  std::optional<std::uint64_t> total;
  // A duration of 0 in the event means not yet known, and the file's own metadata is used instead.
  // If that has none either, `total` stays empty and the label carries no time.
  if (current != nullptr && current->duration_ms != 0) {
    total = current->duration_ms;
  } else {
    total = duration_ms_of(f);
  }
  const std::uint64_t position = current != nullptr ? current->position_ms : 0;
  std::string label = std::string(f.is_voice_note ? "Голосовое:" : "Аудио:") + " " + one_line(f.name, 36);
  // The position appears only once it is above 0: with position 5000 and total 65000 the label
  // gets both, joined by a slash, and with position 0 just the total.
  if (total) {
    label += current != nullptr && position != 0
                 ? " " + media_time_text(position) + "/" + media_time_text(*total)
                 : " " + media_time_text(*total);
  }
  auto form = U::column(U::row(U::text(std::move(label)).size(12).color(palette::text), std::move(button),
                               download_button(f))
                            .spacing(4)
                            .center_y())
                  .spacing(4);
  // Seeking is probed with a target at 0 before the slider is built. The range comes from the
  // event's duration, not from `total`, and the position is capped to it: 61000 of 60000 puts the
  // handle at 60000.
  if (current != nullptr && can_seek(app.playback, seek_target(*current, 0))) {
    const double duration = static_cast<double>(current->duration_ms);
    const double value = static_cast<double>(std::min(current->position_ms, current->duration_ms));
    // The handler runs after this function has returned, when `app.playback` may hold another
    // event, so it captures a copy and not `current`.
    PlaybackEvent shown = *current;
    form.push(U::slider(0, duration, value).step(1).width(ui::Fill).on_change([shown](double v) -> UiMessage {
      return msg::VoiceSeek{seek_target(shown, v)};
    }));
  }
  return form;
}

View plain_form(const FileInfo& f) {
  return U::column(U::row(U::text("Файл: " + one_line(f.name, 40) + " " + file_size_text(f.size))
                              .size(12)
                              .color(palette::text),
                          download_button(f))
                       .spacing(4)
                       .center_y())
      .spacing(4);
}

}  // namespace

// The image flag is tested first, so a file that has it never reaches the audio test; what matches
// neither gets the plain line.
View attachment_block_view(const App& app, const FileInfo& file) {
  View form = file.image            ? image_form(app, file)
              : is_audio_file(file) ? audio_form(app, file)
                                    : plain_form(file);
  return U::container(U::container(std::move(form)).padding(4)).padding(4).style(quote_box_style);
}

}  // namespace qov::views
