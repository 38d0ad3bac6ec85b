#pragma once
#include <string_view>

namespace shell::plugins {

// Links that would open a new browsing context go to the default handler instead. The
// default action is taken away before the opener is asked, so a refused or failed open
// never falls back to navigating the web view.
inline constexpr std::string_view kLinkInterceptionScript = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === "function" ? e.composedPath() : [e.target];
    const link = path.find((n) => n instanceof Element && n.localName === "a" && n.hasAttribute("href"));
    if (!link) return;
    const opensElsewhere = link.target === "_blank" || e.ctrlKey || e.shiftKey;
    if (!opensElsewhere) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    e.preventDefault();
    const t = window.__TAVRO__;
    if (!t) return;
    t.post("plugin:opener|open_url", JSON.stringify({ url: url.href })).then(async (r) => {
      if (!r.ok) console.error("opening " + url.href + " failed: " + (await r.text()));
    }).catch((err) => console.error("opening " + url.href + " failed:", err));
  });
})();)JS";

}  // namespace shell::plugins
