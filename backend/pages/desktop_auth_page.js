// The browser half of the program's sign-in hand-off. Everything it needs rides in the
// address's fragment, which the browser never sends anywhere; the result goes only to the
// program's one-shot listener on 127.0.0.1, and nothing is kept in the browser.
'use strict';

(function () {
  const TEXT = {
    // Parvelo has only received the result: it checks the code or the account itself, and may
    // still refuse it, so nothing here may sound like a finished sign-in.
    handedOver: 'Return to Parvelo to finish.',
    otherAccount: 'This Google account is not the one linked to your login. Choose another.',
    expired: 'This sign-in has expired. Return to Parvelo and try again.',
    incomplete: 'This sign-in link is incomplete. Return to Parvelo and try again.',
    failed: 'Something went wrong. Please try again.',
    unreachable: 'Parvelo did not answer. Return to Parvelo and try again.',
    wrongLogin: 'The email or password is not correct.',
    enterLogin: 'Enter your email and password.',
    tooMany: 'Too many attempts. Please try again later.',
    invalidPhone: 'This mobile number is not valid.',
    codeSent: 'Code sent. Enter the 6-digit code from the SMS.',
    enterCode: 'Enter the 6-digit code from the SMS.',
    working: 'Please wait…',
  };

  const element = (id) => document.getElementById(id);
  const message = element('message');
  const show = (text) => {
    message.textContent = text;
  };

  const params = new URLSearchParams(window.location.hash.slice(1));
  const portText = params.get('port') || '';
  const port = /^[0-9]{1,5}$/.test(portText) ? Number(portText) : 0;
  const state = params.get('state') || '';
  const kind = params.get('kind') || '';
  const expiresText = params.get('expires') || '';
  const expires = /^[0-9]{1,15}$/.test(expiresText) ? Number(expiresText) : 0;
  const phone = params.get('phone') || '';
  const email = params.get('email') || '';

  // Ports below 1024 belong to system services, never to the program's listener.
  const complete = port >= 1024 && port <= 65535 && state !== '' && expires > 0
    && (kind === 'google' || (kind === 'phone' && phone !== ''));
  if (!complete) {
    show(TEXT.incomplete);
    return;
  }

  const listenerUrl = 'http://127.0.0.1:' + port + '/parvelo/credential';
  const controls = Array.from(document.querySelectorAll('input, button'));
  const timeLeft = element('time-left');
  let busy = false;
  // Set once the program took a result or the sign-in ended: nothing more is posted.
  let finished = false;
  let timer = 0;

  function setBusy(value) {
    busy = value;
    for (const control of controls) control.disabled = busy || finished;
  }

  function finish(text) {
    finished = true;
    window.clearInterval(timer);
    timeLeft.hidden = true;
    setBusy(false);
    show(text);
  }

  function tick() {
    const left = expires - Date.now();
    if (left <= 0) {
      finish(TEXT.expired);
      return;
    }
    const seconds = Math.ceil(left / 1000);
    timeLeft.textContent = 'Time left: ' + Math.floor(seconds / 60) + ':'
      + String(seconds % 60).padStart(2, '0');
    timeLeft.hidden = false;
  }

  function refusalText(reply) {
    const code = reply && reply.error && typeof reply.error.message === 'string'
      ? reply.error.message : '';
    if (code === 'INVALID_LOGIN_CREDENTIALS') return TEXT.wrongLogin;
    if (code === 'TOO_MANY_ATTEMPTS_TRY_LATER') return TEXT.tooMany;
    if (code === 'INVALID_PHONE_NUMBER') return TEXT.invalidPhone;
    return TEXT.failed;
  }

  // A JSON post to this page's own host: its status and its JSON reply (null when it has none).
  async function postHere(path, body) {
    try {
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        cache: 'no-store',
      });
      let reply = null;
      try {
        reply = await response.json();
      } catch (error) {
        reply = null;
      }
      return { status: response.status, reply: reply };
    } catch (error) {
      return { status: 0, reply: null };
    }
  }

  // Hands a result (or the cancellation) to the program. onOtherAccount runs when the program
  // refuses the Google account as not the one linked to the login.
  async function deliver(result, onOtherAccount) {
    const body = Object.assign({ state: state }, result);
    let status = 0;
    try {
      const response = await fetch(listenerUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        cache: 'no-store',
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
      });
      status = response.status;
    } catch (error) {
      status = 0;
    }
    // The program took it even if the countdown ran out meanwhile.
    if (status === 200) {
      finish(TEXT.handedOver);
      return;
    }
    if (finished) return;
    if (status === 409) {
      onOtherAccount();
      show(TEXT.otherAccount);
    } else if (status === 410) {
      finish(TEXT.expired);
    } else if (status === 0) {
      show(TEXT.unreachable);
    } else {
      show(TEXT.failed);
    }
  }

  function startPhone() {
    const codeField = element('sms-code');
    let verificationId = '';
    element('phone-number').textContent = phone;
    element('phone-form').hidden = false;

    element('send-code').addEventListener('click', async () => {
      if (busy || finished) return;
      setBusy(true);
      show(TEXT.working);
      const sent = await postHere('/identitytoolkit/v1/accounts:sendVerificationCode',
        { phoneNumber: phone });
      setBusy(false);
      if (finished) return;
      const reply = sent.reply;
      if (sent.status === 200 && reply && typeof reply.sessionInfo === 'string'
          && reply.sessionInfo !== '') {
        verificationId = reply.sessionInfo;
        element('code-step').hidden = false;
        codeField.focus();
        show(TEXT.codeSent);
      } else {
        show(refusalText(reply));
      }
    });

    element('phone-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      if (busy || finished || verificationId === '') return;
      const code = codeField.value.trim();
      if (!/^[0-9]{6}$/.test(code)) {
        show(TEXT.enterCode);
        return;
      }
      setBusy(true);
      show(TEXT.working);
      await deliver({
        kind: 'phone',
        phone: phone,
        verificationId: verificationId,
        smsCode: code,
      }, () => {});
      setBusy(false);
    });
  }

  function startGoogle() {
    const emailField = element('email');
    const passwordField = element('password');
    emailField.value = email;
    element('google-form').hidden = false;
    (email === '' ? emailField : passwordField).focus();

    element('google-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      if (busy || finished) return;
      const address = emailField.value.trim();
      const password = passwordField.value;
      if (address === '' || password === '') {
        show(TEXT.enterLogin);
        return;
      }
      setBusy(true);
      show(TEXT.working);
      const minted = await postHere('/desktop_auth/token',
        { email: address, password: password, nonce: state });
      const reply = minted.reply;
      if (minted.status === 200 && reply && typeof reply.idToken === 'string'
          && typeof reply.email === 'string') {
        passwordField.value = '';
        await deliver({ kind: 'google', idToken: reply.idToken, email: reply.email }, () => {
          emailField.value = email;
        });
      } else if (!finished) {
        show(refusalText(reply));
      }
      setBusy(false);
      // After a wrong password the person retypes the password, not the address.
      if (!finished && minted.status === 400) {
        passwordField.focus();
        passwordField.select();
      } else if (!finished && document.activeElement === document.body) {
        emailField.focus();
      }
    });
  }

  const cancel = element('cancel');
  cancel.hidden = false;
  cancel.addEventListener('click', async () => {
    if (busy || finished) return;
    setBusy(true);
    await deliver({ cancelled: true }, () => {});
    setBusy(false);
  });

  if (kind === 'phone') startPhone();
  else startGoogle();
  timer = window.setInterval(tick, 1000);
  tick();
})();
