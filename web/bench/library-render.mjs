// On-demand benchmark: the songs view of a 10,000-track library and one search
// keystroke in the real page, each against writing the same rows as static
// HTML in the same browser run. Prints medians and ratios (target: at most 3).
//
//   TAVRO_BACKEND_BIN=build-web/backend/tavro-backend npm run bench:web
import { startEnvironment } from "../tests/e2e/support/harness.mjs";
import { userClient } from "../tests/e2e/support/seed.mjs";

const TRACKS = Number(process.env.TAVRO_BENCH_TRACKS ?? 10_000);
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);
const PASSWORD = "bench-pw";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function seed(backend) {
  const client = await userClient(backend, "bench", PASSWORD);
  const rows = Array.from({ length: TRACKS }, (_, i) => ({
    title: `Track ${i} ${i % 7 === 0 ? "night" : "day"}`,
    artist: `Artist ${i % 97}`,
    uploaded_by: "bench",
    file_url: "",
    cover_url: "",
    is_private: i % 10 === 0,
  }));
  for (let i = 0; i < rows.length; i += 1000) {
    const { error } = await client.from("songs").insert(rows.slice(i, i + 1000));
    if (error) throw new Error(`seeding failed: ${error.message}`);
  }
}

// Runs in the page: times an action until its DOM change is laid out and painted.
async function timeInPage(page, action) {
  return page.evaluate(async (action) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const setInput = (input, value) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    const rowsHtml = (songs) =>
      songs
        .map(
          (s, i) =>
            `<li class="song-row"><button type="button" class="row-play-btn" title="Lejátszás">▶️</button>` +
            `<span class="song-index">${i + 1}</span><div class="cover"><span>🎵</span></div>` +
            `<div class="song-info"><span class="song-title" style="font-weight: normal;">${s.title}</span>` +
            `<span class="song-artist">${s.artist} · feltöltötte: ${s.uploaded_by}${s.is_private ? " · 🔒" : ""}</span></div>` +
            `<button type="button" class="fav-btn">♡</button></li>`,
        )
        .join("");
    const rows = () =>
      [...document.querySelectorAll(".content-inner .song-row")].map((li) => ({
        title: li.querySelector(".song-title").textContent,
        artist: li.querySelector(".song-artist").textContent.split(" · ")[0],
        uploaded_by: "bench",
        is_private: li.querySelector(".song-artist").textContent.endsWith("🔒"),
      }));

    await painted();
    const start = performance.now();
    if (action.kind === "open-songs") {
      [...document.querySelectorAll(".sidebar-menu .sidebar-item")][1].click();
    } else if (action.kind === "keystroke") {
      setInput(document.querySelector(".search-input"), action.query);
    } else if (action.kind === "static") {
      const box = document.createElement("ul");
      box.className = "song-list";
      document.querySelector(".content-inner").appendChild(box);
      const q = action.query ?? "";
      box.innerHTML = rowsHtml(window.__benchRows.filter((r) => r.title.toLowerCase().includes(q) || r.artist.toLowerCase().includes(q)));
      void box.offsetHeight;
      await painted();
      const elapsed = performance.now() - start;
      box.remove();
      return elapsed;
    } else if (action.kind === "capture") {
      window.__benchRows = rows();
      return window.__benchRows.length;
    } else if (action.kind === "leave") {
      [...document.querySelectorAll(".sidebar-menu .sidebar-item")][0].click();
      await painted();
      return 0;
    } else if (action.kind === "clear") {
      setInput(document.querySelector(".search-input"), "");
      await painted();
      return 0;
    }
    void document.body.offsetHeight;
    await painted();
    return performance.now() - start;
  }, action);
}

async function main() {
  const env = await startEnvironment();
  try {
    await seed(env.backend);
    const { page } = await env.newProfile();
    await page.waitForSelector(".login-screen");
    await page.fill("#username", "bench");
    await page.fill("#password", PASSWORD);
    await page.click(".login-submit");
    await page.waitForFunction((n) => document.querySelector(".section-count")?.textContent === `${n} zeneszám`, TRACKS, {
      timeout: 120_000,
    });

    // The rows of the page's own first render are the static baseline's content.
    await timeInPage(page, { kind: "open-songs" });
    const total = await timeInPage(page, { kind: "capture" });
    await timeInPage(page, { kind: "leave" });
    if (total !== TRACKS) throw new Error(`expected ${TRACKS} rows, saw ${total}`);

    // One character that narrows the list to the "night" tracks (about a seventh).
    const query = "n";
    const figures = { render: [], renderStatic: [], keystroke: [], keystrokeStatic: [] };
    for (let round = 0; round < ROUNDS; round++) {
      figures.render.push(await timeInPage(page, { kind: "open-songs" }));
      figures.keystroke.push(await timeInPage(page, { kind: "keystroke", query }));
      await timeInPage(page, { kind: "clear" });
      await timeInPage(page, { kind: "leave" });
      figures.renderStatic.push(await timeInPage(page, { kind: "static", query: "" }));
      figures.keystrokeStatic.push(await timeInPage(page, { kind: "static", query }));
    }
    const render = median(figures.render);
    const renderStatic = median(figures.renderStatic);
    const keystroke = median(figures.keystroke);
    const keystrokeStatic = median(figures.keystrokeStatic);
    console.log(`tracks: ${TRACKS}, rounds: ${ROUNDS} (medians, ms)`);
    console.log(`songs view render:  ${render.toFixed(1)}  static HTML: ${renderStatic.toFixed(1)}  ratio: ${(render / renderStatic).toFixed(2)} (target <= 3)`);
    console.log(`search keystroke:   ${keystroke.toFixed(1)}  static HTML: ${keystrokeStatic.toFixed(1)}  ratio: ${(keystroke / keystrokeStatic).toFixed(2)} (target <= 3)`);
  } finally {
    await env.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
