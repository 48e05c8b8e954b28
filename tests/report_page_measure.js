// Run in a copy of the report's page by tests/report_page_test.sh: what the browser drew,
// written into the page as "ok FACT" or "FACT" (a fault), one a line, for the test to read.
(function () {
  const facts = [];
  const fact = (holds, text) => facts.push((holds ? "ok " : "") + text);
  const width = window.innerWidth;
  // Nothing wider than the window but what scrolls in its own box.
  const wide = Array.from(document.body.querySelectorAll("*")).filter(
      (e) => e.getBoundingClientRect().right > width + 0.5 && !e.closest(".scroll"));
  fact(document.documentElement.scrollWidth <= width,
       `the page is ${document.documentElement.scrollWidth} px wide in a window of ${width}` +
           (wide.length ? ` (the first too wide: a ${wide[0].tagName} ${wide[0].id || wide[0].className})` : ""));
  document.querySelectorAll("svg").forEach((svg, k) => {
    const right = svg.getBoundingClientRect().right;
    fact(right <= width + 0.5, `picture ${k} ends at ${right} px`);
  });
  // The grid's heads: side by side, none running over another, each cut to its box.
  const grid = document.getElementById("best-scores");
  const heads = Array.from(grid.querySelectorAll("thead th"));
  for (let k = 1; k < heads.length; ++k) {
    const before = heads[k - 1].getBoundingClientRect(), head = heads[k].getBoundingClientRect();
    fact(before.right <= head.left + 0.5, `head ${k - 1} runs over head ${k}`);
  }
  heads.forEach((head, k) => {
    const clipped = getComputedStyle(head).overflow === "hidden";
    fact(clipped || head.scrollWidth <= head.clientWidth, `head ${k}'s label runs out of its box`);
    fact(head.title !== "" || k === 0, `head ${k} has no tooltip`);
  });
  // Scrolled far down and across, the heads and the learners' names stay in view.
  const box = grid.parentElement;
  box.scrollTop = box.scrollHeight;
  box.scrollLeft = box.scrollWidth;
  const view = box.getBoundingClientRect();
  fact(box.scrollTop > 0 && box.scrollLeft > 0, "the grid does not scroll in its box");
  const head = heads[heads.length - 1].getBoundingClientRect();
  fact(Math.abs(head.top - view.top) <= 1.5, `the heads are at ${head.top}, not at the box's top ${view.top}`);
  const rows = grid.querySelectorAll("tbody tr");
  const name = rows[rows.length - 1].firstElementChild.getBoundingClientRect();
  fact(Math.abs(name.left - view.left) <= 1.5,
       `the last learner's name is at ${name.left}, not at the box's left ${view.left}`);
  const out = document.createElement("pre");
  out.id = "measured";
  out.textContent = facts.join(";");
  document.body.appendChild(out);
  // Shown in a frame of a phone's width, the page tells the frame's parent.
  if (window.parent !== window) window.parent.postMessage(out.textContent, "*");
})();
