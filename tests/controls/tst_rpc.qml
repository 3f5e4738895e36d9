import QtQuick 2.11
import QtTest 1.2
import Rpc 1.0

// RpcBinding keeps a property equal to a target's property, and writes local
// changes back only while sending.
TestCase {
    id: testCase
    name: "RpcBinding"

    QtObject { id: target; property string name: "first"; property real amount: 2 }

    Component {
        id: followerComponent
        Item {
            property bool sending: false
            property string text: ""
            RpcBinding on text { rpcTarget: target; rpcProperty: "name"; send: sending }
        }
    }

    function init() {
        target.name = "first"
    }

    function test_followsTheTarget() {
        var item = createTemporaryObject(followerComponent, testCase)
        compare(item.text, "first")
        target.name = "second"
        compare(item.text, "second")
    }

    function test_writesBack_data() {
        return [
            { tag: "sending", send: true, expect: "local" },
            { tag: "not sending", send: false, expect: "first" },
        ]
    }

    function test_writesBack(data) {
        var item = createTemporaryObject(followerComponent, testCase, { sending: data.send })
        item.text = "local"
        compare(target.name, data.expect)
        compare(item.text, "local")
        target.name = "remote"
        compare(item.text, "remote")   // the target still wins when it changes
    }

    function test_unknownPropertyWarns() {
        ignoreWarning(/RpcBinding: .* has no property "missing"/)
        var item = createTemporaryQmlObject("import QtQuick 2.11; import Rpc 1.0; Item { property string text: \"kept\";"
                                            + " RpcBinding on text { rpcTarget: testCase; rpcProperty: \"missing\" } }", testCase)
        compare(item.text, "kept")
    }
}
