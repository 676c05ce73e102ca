// orv ui: sends a person's actions to the server with the page's token in
// the X-Orv-Token header, one at a time and in order, and shows the window
// tree the server answers with.
"use strict";

const token = document.querySelector('meta[name="orv-token"]').content;
let queue = Promise.resolve();

function say(text) {
  const status = document.getElementById("status");
  status.textContent = text;
  if (text) setTimeout(() => { if (status.textContent === text) status.textContent = ""; }, 6000);
}

async function post(url, fields) {
  const response = await fetch(url, {
    method: "POST",
    headers: { "X-Orv-Token": token },
    body: new URLSearchParams(fields),
    credentials: "same-origin",
  });
  return response;
}

async function message(response) {
  try { return (await response.json()).message || response.statusText; } catch (e) { return response.statusText; }
}

// ---- printers and jobs -------------------------------------------------------------
document.addEventListener("click", (event) => {
  const opener = event.target.closest("[data-open-sheet]");
  if (opener) {
    opener.disabled = true;
    post("/api/sheet/open", { printer: opener.dataset.printer, kind: opener.dataset.openSheet })
      .then(async (response) => {
        if (response.ok) window.location.assign("/sheet");
        else if (response.status === 409) {
          // Another sheet is open (perhaps in a page closed since): show it.
          say(await message(response));
          setTimeout(() => window.location.assign("/sheet"), 1500);
        } else { say(await message(response)); opener.disabled = false; }
      })
      .catch(() => { say("The server does not answer."); opener.disabled = false; });
    return;
  }
  const job = event.target.closest("[data-job-act]");
  if (job) {
    job.disabled = true;
    post("/api/jobs/" + job.dataset.jobAct, { id: job.dataset.jobId })
      .then(async (response) => {
        say(await message(response));
        setTimeout(() => window.location.reload(), 900);
      })
      .catch(() => { say("The server does not answer."); job.disabled = false; });
  }
});

// ---- the sheet ----------------------------------------------------------------------
const sheet = document.getElementById("sheet");

function show(html) {
  if (html !== undefined) sheet.innerHTML = html;
  sheet.querySelectorAll("[data-indeterminate]").forEach((box) => { box.indeterminate = true; });
  const view = sheet.querySelector(".view");
  if (view) document.body.dataset.sheetVersion = view.dataset.version;
}

// Actions waiting for their answer, for whoever watches the page (tests).
let pending = 0;

function act(fields) {
  (window.orvActions = window.orvActions || []).push(JSON.stringify(fields));
  document.body.dataset.pending = String(++pending);
  queue = queue.then(async () => {
    try {
      const response = await post("/api/sheet/action", fields);
      if (response.ok) show(await response.text());
      else say(await message(response));
    } catch (e) {
      say("The server does not answer.");
    }
    document.body.dataset.pending = String(--pending);
  });
}

if (sheet) {
  show();
  sheet.addEventListener("click", (event) => {
    const target = event.target.closest("[data-act]");
    if (!target || target.disabled) return;
    const kind = target.dataset.act;
    const id = target.dataset.id || "0";
    switch (kind) {
      case "click":
        // The window procedure decides the new state; the page shows it when the answer comes.
        if (target.type === "checkbox" || target.type === "radio") event.preventDefault();
        act({ kind, id });
        break;
      case "spin": act({ kind, id, number: target.dataset.steps }); break;
      case "page": act({ kind, number: target.dataset.index }); break;
      case "close": act({ kind }); break;
      case "answer": act({ kind, number: target.dataset.button }); break;
      case "menu": act({ kind, number: target.dataset.command }); break;
      case "pick": {
        const path = sheet.querySelector(".pickpath");
        act({ kind, text: path ? path.value : "" });
        break;
      }
      case "pick-none": act({ kind }); break;
      default: break;
    }
  });
  sheet.addEventListener("change", (event) => {
    const target = event.target;
    const kind = target.dataset && target.dataset.act;
    if (!kind) return;
    if (kind === "select" && target.value !== "-1") act({ kind, id: target.dataset.id, number: target.value });
    else if (kind === "type") act({ kind, id: target.dataset.id, text: target.value });
    else if (kind === "slide") act({ kind, id: target.dataset.id, number: target.value });
  });
}
