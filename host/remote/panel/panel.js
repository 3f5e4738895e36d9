// The Kinoset web panel: one button per state, the on-air tally, the
// transition's progress and the input and tracking lamps, kept live through
// the program's WebSocket of events (/api/events), reconnecting by itself.
(function () {
  "use strict";

  var show = null;
  var socket = null;
  var retryDelay = 500;
  var messageTimer = null;
  var token = null;

  // A token given in the address is kept for this tab and taken out of the
  // address bar; the program also keeps it in a cookie for this page.
  (function takeToken() {
    var match = /[?&]token=([^&]*)/.exec(window.location.search);
    if (match) {
      token = decodeURIComponent(match[1]);
      try { window.sessionStorage.setItem("kinosetToken", token); } catch (e) { /* private mode */ }
      window.history.replaceState(null, "", window.location.pathname);
    } else {
      try { token = window.sessionStorage.getItem("kinosetToken"); } catch (e) { token = null; }
    }
  })();

  function $(id) { return document.getElementById(id); }

  function groupPath(name) { return encodeURIComponent(name === "" ? "_" : name); }

  function say(text) {
    var box = $("message");
    box.textContent = text;
    box.hidden = false;
    if (messageTimer)
      window.clearTimeout(messageTimer);
    messageTimer = window.setTimeout(function () { box.hidden = true; }, 4000);
  }

  function headers() {
    var result = { "Content-Type": "application/json" };
    if (token)
      result.Authorization = "Bearer " + token;
    return result;
  }

  function take(group, id, button) {
    button.classList.add("busy");
    fetch("/api/groups/" + groupPath(group) + "/state", {
      method: "POST", headers: headers(), body: JSON.stringify({ state: id }), credentials: "same-origin"
    }).then(function (response) {
      button.classList.remove("busy");
      if (!response.ok)
        return response.json().then(function (body) { say(body.error || ("error " + response.status)); },
                                    function () { say("error " + response.status); });
    }, function () {
      button.classList.remove("busy");
      say("the program cannot be reached");
    });
  }

  function findGroup(name) {
    if (!show || !show.groups)
      return null;
    for (var i = 0; i < show.groups.length; ++i) {
      if (show.groups[i].name === name)
        return show.groups[i];
    }
    return null;
  }

  function buttonsOf(group) {
    return document.querySelectorAll('button.state[data-group="' + CSS.escape(group) + '"]');
  }

  function updateTally(group) {
    var record = findGroup(group);
    if (!record)
      return;
    var buttons = buttonsOf(group);
    for (var i = 0; i < buttons.length; ++i) {
      var onAir = buttons[i].dataset.id === record.state;
      buttons[i].classList.toggle("onair", onAir);
      if (!onAir)
        buttons[i].querySelector(".bar").style.width = "0";
    }
    updateHeader();
  }

  function updateHeader() {
    // What each group has on air.
    var names = [];
    for (var g = 0; show && show.groups && g < show.groups.length; ++g) {
      if (show.groups[g].stateName)
        names.push(show.groups[g].stateName);
    }
    $("onair").textContent = names.join(" · ");
    var running = null;
    for (var i = 0; show && show.groups && i < show.groups.length; ++i) {
      if (show.groups[i].running)
        running = show.groups[i];
    }
    $("progress").classList.toggle("idle", !running);
    $("progress-bar").style.width = running ? Math.round(running.progress * 100) + "%" : "0";
  }

  function setProgress(group, state, progress) {
    var record = findGroup(group);
    if (record) {
      record.running = progress < 1;
      record.progress = progress;
    }
    var buttons = buttonsOf(group);
    for (var i = 0; i < buttons.length; ++i) {
      if (buttons[i].dataset.id === state)
        buttons[i].querySelector(".bar").style.width = Math.round(progress * 100) + "%";
    }
    updateHeader();
  }

  function lamp(kind, entry) {
    var span = document.createElement("span");
    span.className = "status " + kind;
    span.dataset.surface = entry.surface;
    var dot = document.createElement("span");
    dot.className = "lamp " + entry.status;
    span.appendChild(dot);
    var label = entry.surface + (kind === "tracking" ? " :" + entry.port : "");
    span.appendChild(document.createTextNode(label));
    span.title = kind + " " + entry.surface + ": " + entry.status + (entry.error ? " (" + entry.error + ")" : "");
    return span;
  }

  function renderLamps() {
    var box = $("lamps");
    box.textContent = "";
    var inputs = show && show.inputs ? show.inputs : [];
    var tracking = show && show.tracking ? show.tracking : [];
    for (var i = 0; i < inputs.length; ++i)
      box.appendChild(lamp("input", inputs[i]));
    for (var j = 0; j < tracking.length; ++j)
      box.appendChild(lamp("tracking", tracking[j]));
  }

  function makeButton(group, state) {
    var button = document.createElement("button");
    button.className = "state" + (state.onAir ? " onair" : "");
    button.dataset.group = group.name;
    button.dataset.id = state.id;
    button.title = state.name + (state.key ? " (key " + state.key + ")" : "");
    if (state.icon) {
      var image = document.createElement("img");
      image.src = state.icon;
      image.alt = "";
      image.draggable = false;
      button.appendChild(image);
    }
    var label = document.createElement("span");
    label.className = "label";
    label.textContent = state.name;
    button.appendChild(label);
    if (state.key) {
      var key = document.createElement("span");
      key.className = "key";
      key.textContent = state.key;
      button.appendChild(key);
    }
    var bar = document.createElement("span");
    bar.className = "bar";
    button.appendChild(bar);
    button.addEventListener("click", function () { take(group.name, state.id, button); });
    return button;
  }

  function render() {
    var main = $("groups");
    main.textContent = "";
    $("title").textContent = show && show.scene ? show.scene : "Kinoset";
    var groups = show && show.groups ? show.groups : [];
    if (groups.length === 0) {
      var empty = document.createElement("div");
      empty.className = "empty";
      empty.textContent = "The set has no states yet.";
      main.appendChild(empty);
    }
    for (var i = 0; i < groups.length; ++i) {
      var section = document.createElement("section");
      section.className = "group";
      if (groups.length > 1) {
        var heading = document.createElement("h2");
        heading.textContent = groups[i].name === "" ? "Studio" : groups[i].name;
        section.appendChild(heading);
      }
      var grid = document.createElement("div");
      grid.className = "grid";
      for (var j = 0; j < groups[i].states.length; ++j)
        grid.appendChild(makeButton(groups[i], groups[i].states[j]));
      section.appendChild(grid);
      main.appendChild(section);
    }
    renderLamps();
    updateHeader();
  }

  function onEvent(message) {
    var data;
    try { data = JSON.parse(message.data); } catch (e) { return; }
    var group;
    switch (data.event) {
    case "show":
    case "reloaded":
      show = data.show;
      render();
      break;
    case "take":
      group = findGroup(data.group);
      if (group) {
        group.state = data.state;
        group.stateName = data.name;
        group.running = data.transition;
        group.progress = 0;
        for (var i = 0; i < group.states.length; ++i)
          group.states[i].onAir = group.states[i].id === data.state;
      }
      show.current = { group: data.group, state: data.state, name: data.name };
      updateTally(data.group);
      break;
    case "progress":
      setProgress(data.group, data.state, data.progress);
      break;
    case "finished":
      setProgress(data.group, data.state, 0);
      group = findGroup(data.group);
      if (group)
        group.running = false;
      updateHeader();
      break;
    case "inputs":
      if (show) { show.inputs = data.inputs; renderLamps(); }
      break;
    case "tracking":
      if (show) { show.tracking = data.tracking; renderLamps(); }
      break;
    }
  }

  function connect() {
    var scheme = window.location.protocol === "https:" ? "wss://" : "ws://";
    var url = scheme + window.location.host + "/api/events" + (token ? "?token=" + encodeURIComponent(token) : "");
    socket = new WebSocket(url);
    socket.onopen = function () {
      retryDelay = 500;
      $("connection").className = "lamp ok";
      $("connection").title = "connected to the program";
    };
    socket.onmessage = onEvent;
    socket.onclose = function () {
      $("connection").className = "lamp error";
      $("connection").title = "not connected; trying again";
      // The program may be starting again: try again, less and less often.
      window.setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 5000);
    };
  }

  render();
  connect();
})();
