/*
 * Builds two JavaScript sources for a web page. The bridge source bundles the Qt WebChannel client
 * with a script that forwards to the C++ bridge object both navigations (or, on older engines,
 * clicked links) whose scheme is a page command word and window messages tagged lhProcessMessage.
 * Items sent before the channel connects are queued and then delivered in order. The page
 * functions source defines window.test3, which posts such a tagged message, so a call travels
 * through postMessage to the bridge's processMessage.
 */
#include "browser/BridgeScript.h"

#include <QFile>

#include "browser/PageCommand.h"

namespace browser {

namespace {

QString ChannelLibrary() {
    QFile file(":/qtwebchannel/qwebchannel.js");
    // Returns an empty string if the resource cannot be opened.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Yields a JavaScript array literal, for example words a and b give ["a","b"]; isCommand
// lowercases the URL, so only lowercase words can match.
QString CommandWords() {
    QString words;
    for (const PageCommandWord& entry : PageCommandTable()) {
        if (!words.isEmpty()) words += ',';
        words += '"' + QString::fromLatin1(entry.word) + '"';
    }
    return '[' + words + ']';
}

}  // namespace

QString BridgeScriptSource() {
    static const char* const body = R"JS(
(function () {
  "use strict";
  var words = %WORDS%;
  var bridge = null;
  var waiting = [];
  function isCommand(url) {
    var lower = String(url).toLowerCase();
    for (var i = 0; i < words.length; ++i) {
      if (lower.indexOf(words[i] + "://") === 0) return true;
    }
    return false;
  }
  function deliver(item) {
    if (item.kind === "command") bridge.pageCommand(item.url, item.page);
    else bridge.processMessage(item.name, item.args);
  }
  function send(item) {
    if (bridge) deliver(item); else waiting.push(item);
  }
  function command(url) {
    send({kind: "command", url: String(url), page: String(document.location.href)});
  }
  if (window.navigation && window.navigation.addEventListener) {
    window.navigation.addEventListener("navigate", function (event) {
      var url = event.destination && event.destination.url;
      if (!url || !isCommand(url) || !event.cancelable) return;
      event.preventDefault();
      command(url);
    });
  } else {
    // Engines without navigation events: at least the links the user clicks.
    document.addEventListener("click", function (event) {
      var node = event.target;
      while (node && !(node.tagName && node.tagName.toLowerCase() === "a")) node = node.parentNode;
      if (!node) return;
      var href = node.getAttribute("href");
      if (!href || !isCommand(href)) return;
      event.preventDefault();
      command(href);
    }, true);
  }
  window.addEventListener("message", function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data.lhProcessMessage !== "string" || !Array.isArray(data.args))
      return;
    send({kind: "message", name: data.lhProcessMessage, args: data.args});
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.%BRIDGE%;
    var queued = waiting;
    waiting = [];
    queued.forEach(deliver);
  });
})();
)JS";
    QString script = QString::fromUtf8(body);
    script.replace("%WORDS%", CommandWords());
    script.replace("%BRIDGE%", QString::fromLatin1(kBridgeObjectName));
    // The library goes first so that QWebChannel is defined when the script runs.
    return ChannelLibrary() + "\n" + script;
}

// Integers within 32-bit range become "int", for example 3; other numbers become "double", for
// example 3.5 or 2147483648; anything that is not a string, boolean or number is sent as null. The
// message listener accepts only messages whose source is this same window.
QString PageFunctionsSource() {
    return QString::fromUtf8(R"JS(
(function () {
  "use strict";
  var names = ["test3"];
  names.forEach(function (name) {
    window[name] = function () {
      var args = [];
      for (var i = 0; i < arguments.length; ++i) {
        var value = arguments[i];
        if (typeof value === "string") args.push({type: "string", value: value});
        else if (typeof value === "boolean") args.push({type: "bool", value: value});
        else if (typeof value === "number" && Number.isInteger(value) && value >= -2147483648 && value <= 2147483647)
          args.push({type: "int", value: value});
        else if (typeof value === "number") args.push({type: "double", value: value});
        else args.push({type: "null"});
      }
      window.postMessage({lhProcessMessage: name, args: args}, "*");
      return true;
    };
  });
})();
)JS");
}

}  // namespace browser
