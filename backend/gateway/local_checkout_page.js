// The checkout of the local payment gateway. It pays or cancels one order and sends the browser
// back to the pay page with what the gateway answered; the pay page's back end, not this
// page's word, decides whether a booking is paid.
'use strict';

(function () {
  const TEXT = {
    working: 'कृपया प्रतीक्षा करें…',
    gone: 'यह भुगतान अब उपलब्ध नहीं है।',
    unreachable: 'Unable to connect. Check your internet connection and try again.',
    failed: 'भुगतान नहीं हो सका। फिर प्रयास करें।',
  };

  const element = (id) => document.getElementById(id);
  const main = document.querySelector('main');
  const message = element('message');
  const amount = element('amount');
  const payButton = element('pay');
  const cancelButton = element('cancel');
  const show = (text) => {
    message.textContent = text;
  };

  const orderId = new URLSearchParams(window.location.search).get('order') || '';
  // Set while a request is out; `open` while the order can still be paid or cancelled.
  let busy = false;
  let open = false;

  function refresh() {
    payButton.disabled = busy || !open;
    cancelButton.disabled = busy || !open;
    main.setAttribute('aria-busy', busy ? 'true' : 'false');
  }

  function rupees(paise) {
    return '₹' + Math.floor(paise / 100) + '.' + String(paise % 100).padStart(2, '0');
  }

  // A JSON post to this page's own host: its status and its JSON reply (null when it has none).
  async function post(path, body) {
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

  function failureText(answer) {
    if (answer.status === 0) return TEXT.unreachable;
    const error = answer.reply && answer.reply.error;
    if (error && typeof error.message === 'string' && error.message !== '') return error.message;
    return TEXT.failed;
  }

  async function send(path) {
    busy = true;
    refresh();
    show(TEXT.working);
    const answer = await post(path, { orderId: orderId });
    busy = false;
    if (answer.status !== 200 || !answer.reply) {
      // An order the gateway no longer takes stays closed.
      if (answer.status === 409) open = false;
      show(failureText(answer));
      refresh();
      return null;
    }
    return answer.reply;
  }

  payButton.addEventListener('click', async () => {
    if (busy || !open) return;
    const paid = await send('/gateway/checkout/pay');
    if (!paid) return;
    if (typeof paid.paymentId !== 'string' || typeof paid.signature !== 'string') {
      show(TEXT.failed);
      refresh();
      return;
    }
    const back = new URLSearchParams();
    back.set('orderId', orderId);
    back.set('paymentId', paid.paymentId);
    back.set('signature', paid.signature);
    window.location.assign('/pay.html?' + back.toString());
  });

  cancelButton.addEventListener('click', async () => {
    if (busy || !open) return;
    const cancelled = await send('/gateway/checkout/cancel');
    if (!cancelled) return;
    window.location.assign('/pay.html?cancelled=1');
  });

  async function load() {
    const order = await send('/gateway/checkout/order');
    if (!order) return;
    if (!Number.isSafeInteger(order.amountPaise)) {
      show(TEXT.failed);
      refresh();
      return;
    }
    amount.textContent = rupees(order.amountPaise);
    // A paid order may be paid "again": the gateway answers the same payment, so a checkout
    // reloaded after paying still leads back to the pay page.
    open = order.state === 'created' || order.state === 'paid';
    show(open ? '' : TEXT.gone);
    refresh();
    if (open) payButton.focus();
  }

  load();
})();
