// The chat page: public area, own area and marquee strip. The client hands lines over in batches (lhLines).
(function () {
  "use strict";
  var KEEP = 500;  // newest lines per area
  var areas = {
    1: {box: document.getElementById("public"), newer: document.getElementById("publicNewer")},
    2: {box: document.getElementById("own"), newer: document.getElementById("ownNewer")}
  };
  var stats = {received: 0, cleanMs: 0, appendMs: 0};
  window.lhStats = stats;

  function atBottom(box) { return box.scrollHeight - box.scrollTop - box.clientHeight < 24; }

  Object.keys(areas).forEach(function (k) {
    var area = areas[k];
    area.box.addEventListener("scroll", function () { if (atBottom(area.box)) area.newer.classList.remove("on"); });
    area.newer.addEventListener("click", function () {
      area.box.scrollTop = area.box.scrollHeight;
      area.newer.classList.remove("on");
    });
  });

  function append(area, nodes) {
    if (!nodes.length) return;
    var follow = atBottom(area.box);
    var start = Math.max(0, nodes.length - KEEP);
    var fragment = document.createDocumentFragment();
    for (var i = start; i < nodes.length; ++i) fragment.appendChild(nodes[i]);
    // Old lines go before the new ones arrive, so the page never lays out more than KEEP lines.
    if (nodes.length - start >= KEEP) area.box.textContent = "";
    var extra = area.box.childElementCount + fragment.childElementCount - KEEP;
    while (extra-- > 0) area.box.removeChild(area.box.firstElementChild);
    area.box.appendChild(fragment);
    if (follow) area.box.scrollTop = area.box.scrollHeight;
    else area.newer.classList.add("on");
  }

  // items: [[kind, html, flag], ...] in the order written; kind 1 public area, 2 own area, 5 marquee.
  window.lhLines = function (items) {
    var started = performance.now();
    // Each area keeps its newest KEEP lines: older lines of a big batch would be dropped at once, so they are
    // counted but not cleaned. The last marquee line is the one that shows.
    var left = {1: KEEP, 2: KEEP, 5: 1};
    var take = [];
    for (var i = items.length - 1; i >= 0; --i) {
      var k = items[i][0];
      if (left[k] > 0) {
        --left[k];
        take.push(i);
      }
    }
    take.reverse();
    var html = take.map(function (index) { return String(items[index][1]); });
    var lines = lhCleanLines(html);
    var cleaned = performance.now();
    stats.cleanMs += cleaned - started;
    var groups = {1: [], 2: []};
    for (var j = 0; j < take.length && j < lines.length; ++j) {
      var kind = items[take[j]][0];
      if (kind === 5) showMarquee(lines[j]);
      else if (groups[kind]) groups[kind].push(lines[j]);
    }
    stats.received += items.length;
    append(areas[1], groups[1]);
    append(areas[2], groups[2]);
    stats.appendMs += performance.now() - cleaned;
  };

  window.publicmsg = function (html) { window.lhLines([[1, html, 0]]); };
  window.selfmsg = function (html, type) { window.lhLines([[2, html, Number(type) || 0]]); };
  window.marquee = function (html) { window.lhLines([[5, html, 0]]); };

  var marqueeBox = document.getElementById("marquee");
  var marqueeTimer = 0;
  function showMarquee(line) {
    marqueeBox.textContent = "";
    var track = document.createElement("div");
    track.className = "track";
    track.appendChild(line);
    marqueeBox.appendChild(track);
    marqueeBox.classList.add("on");
    var travel = marqueeBox.clientWidth + track.scrollWidth + 16;
    var seconds = Math.max(8, travel / 70);
    track.style.setProperty("--travel", (-travel) + "px");
    track.style.animationDuration = seconds + "s";
    track.style.animationIterationCount = "3";
    clearTimeout(marqueeTimer);
    marqueeTimer = setTimeout(function () {
      marqueeBox.classList.remove("on");
      marqueeBox.textContent = "";
    }, seconds * 3000);
  }

  window.setSize = function (width, height) {
    var w = Number(width), h = Number(height);
    var root = document.getElementById("root");
    root.style.width = w > 0 ? w + "px" : "100%";
    root.style.height = h > 0 ? h + "px" : "100%";
  };

  // A rebroadcast link marks its line once used (the line's own click attribute is never kept).
  window.Congrate = function (element) { if (element) element.classList.add("sent"); };
  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (/^(?:blindbox|luckyinfo):/i.test(href)) window.Congrate(link.parentElement);
  });
})();
