// The horn page: horn items, the newest 50, newest at the bottom. The client hands items over in batches
// (lhRender); render() takes one.
(function () {
  "use strict";
  var KEEP = 50;
  var box = document.getElementById("items");
  var stats = {received: 0};
  window.lhStats = stats;

  window.lhRender = function (htmlList) {
    var lines = lhCleanLines(htmlList.map(String));
    stats.received += htmlList.length;
    var follow = box.scrollHeight - box.scrollTop - box.clientHeight < 16;
    var fragment = document.createDocumentFragment();
    for (var i = Math.max(0, lines.length - KEEP); i < lines.length; ++i) fragment.appendChild(lines[i]);
    box.appendChild(fragment);
    var extra = box.childElementCount - KEEP;
    while (extra-- > 0) box.removeChild(box.firstElementChild);
    if (follow) box.scrollTop = box.scrollHeight;
  };
  window.render = function (html) { window.lhRender([html]); };
  window.setSize = function () {};
})();
