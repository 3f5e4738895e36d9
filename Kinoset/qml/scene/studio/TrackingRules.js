.pragma library

// The rules of FreeD tracking that need nothing but their arguments: the
// tracker's port and address, the reports held back for a delay, the
// windows of recent values, and the largest lag that the release follows.

// A port the tracker can listen on: a whole number from 1 to 65535.
function validPort(port) {
    var n = Number(port)
    return port !== null && port !== "" && n === Math.floor(n) && n >= 1 && n <= 65535
}

// The tracker's address: every interface on the settings' port; empty
// (nothing to listen on, and no message) without a valid port.
function address(port) {
    return validPort(port) ? ":" + Number(port) : ""
}

// Reports held back: the delay over the report period, truncated. A period
// of 0 or less counts as 20 ms, and a negative delay as none, so that the
// queue keeps its bound.
function count(delay, period) {
    var per = Number(period) > 0 ? Number(period) : 20
    var n = Math.floor(Math.max(0, Number(delay) || 0) / per)
    return isFinite(n) ? n : 0
}

// A window of n entries, all def (0 when not given), with its mean; add()
// feeds the mean, max() gives the largest of the last n values.
function makeWindow(n, def) {
    var first = def === undefined ? 0 : def
    var data = []
    for (var i = 0; i < n; ++i)
        data.push(first)
    return {
        data: data,
        aver: first,
        pos: 0,
        add: function (v) {
            this.pos = (this.pos + 1) % this.data.length
            this.aver += (v - this.data[this.pos]) / this.data.length
            this.data[this.pos] = v
        },
        max: function (v) {
            this.pos = (this.pos + 1) % this.data.length
            this.data[this.pos] = v
            var largest = this.data[0]
            for (var j = 1; j < this.data.length; ++j) {
                if (this.data[j] > largest)
                    largest = this.data[j]
            }
            return largest
        }
    }
}

// The largest lag (pushes - pulls) of the last 50 frames, the present one
// counted. Taking the largest keeps the release point growing by one a
// frame while reports jitter around the frames. When the reports come
// slower than the frames (a 50 Hz head on 59.94 Hz video, a 25 Hz head on
// 50 Hz video), the lag falls steadily and the largest of the last 50 lags
// would stand well above the present one, releasing every report at the
// next frame whatever the delay; so while reports keep arriving, each past
// lag is first lowered by the reports per frame that the window shows
// missing since then.
//
// window: the lags' window (makeWindow(50)); active: reports keep arriving.
function largestLag(window, lag, active) {
    var largest = window.max(lag)
    if (!active || largest === lag)
        return largest
    var data = window.data
    var n = data.length
    var frames = n - 1
    var pushes = data[window.pos] - data[(window.pos + 1) % n] + frames
    if (!(pushes < frames) || pushes < 0)
        return largest
    var missing = (frames - pushes) / frames
    var best = lag
    for (var age = 1; age < n; ++age) {
        var v = data[(window.pos - age + n) % n] - age * missing
        if (v > best)
            best = v
    }
    return Math.round(best)
}
