  axios.get('{"m":"heart","i":[!handle!]}', {headers: {shuntflag: [!shuntflag!]}, qxHeart: true})
    .then(resp => { me.procResp(resp.data); }, function () {
      clearInterval(HEART);
      if (!window.qxLost) me.qxnotify("Info", "Network is disconnected!");
    });
}, 590000);
