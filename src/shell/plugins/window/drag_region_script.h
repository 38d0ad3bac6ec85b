#pragma once
#include <string_view>

namespace shell::plugins {

// Only a press directly on an element marked data-drag-region="true" drags, so buttons and
// other children inside a bar keep their own clicks. The engine counts on past two while the
// presses come quickly at one place: a double press soon after the one that maximised is its
// fourth, and each second press of a pair toggles.
inline constexpr std::string_view kDragRegionScript = R"JS((() => {
  const send = (command) => {
    const t = window.__TAVRO__;
    if (!t) return;
    t.post("plugin:window|" + command, JSON.stringify({ label: t.windowLabel })).catch(() => {});
  };
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const el = e.target;
    if (!(el instanceof Element) || el.getAttribute("data-drag-region") !== "true") return;
    e.preventDefault();
    send(e.detail > 0 && e.detail % 2 === 0 ? "internal_toggle_maximize" : "start_dragging");
  });
})();)JS";

}  // namespace shell::plugins
