  axios.get('{"m":"heart","i":[!handle!]}', {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); }, function () {
      me.qxnotify("Info", "Network is disconnected!");
      clearInterval(HEART);
    });
}, 590000);
