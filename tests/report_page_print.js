// Run in a copy of the report's page whose print rules hold on screen, in a frame as wide as a
// landscape page: the grid on paper, written into the page as "ok FACT" or "FACT" (a fault).
(function () {
  const facts = [];
  const fact = (holds, text) => facts.push((holds ? "ok " : "") + text);
  const width = window.innerWidth;
  const tables = Array.from(document.querySelectorAll("table.print-grid"));
  fact(tables.length > 1, `the grid is printed as ${tables.length} tables`);
  tables.forEach((table, k) => {
    const right = table.getBoundingClientRect().right;
    fact(right <= width + 0.5, `printed table ${k} ends at ${right} px of ${width}`);
  });
  // Every quiz of the grid heads a column on paper, and every learner is in every table.
  const text = (cell) => cell.textContent.trim();
  const quizzes = Array.from(document.querySelectorAll("#best-scores thead th")).slice(1).map(text);
  const learners = Array.from(document.querySelectorAll("#best-scores tbody tr")).map(
      (row) => text(row.firstElementChild));
  const printed = new Set();
  tables.forEach((table, k) => {
    Array.from(table.querySelectorAll("thead th")).slice(1).forEach((th) => printed.add(text(th)));
    const names = Array.from(table.querySelectorAll("tbody tr")).map((row) => text(row.firstElementChild));
    fact(names.join("|") === learners.join("|"), `printed table ${k} lacks learners`);
  });
  quizzes.forEach((quiz) => fact(printed.has(quiz), `the quiz ${quiz} is not on paper`));
  fact(getComputedStyle(document.querySelector(".scroll")).display === "none",
       "the scrolling grid is printed too");
  const out = document.createElement("pre");
  out.id = "measured";
  out.textContent = facts.join(";");
  document.body.appendChild(out);
  if (window.parent !== window) window.parent.postMessage(out.textContent, "*");
})();
